// An ordinary top-level window that hands Escape to its owner (step back, or close) unless a
// text field with text in it has the focus, which keeps Escape to clear itself. It also hosts
// one root view at a time, which its owner replaces whenever the window is shown again, and
// tells the owner when it closes (closing hides it; the window is kept for reuse).
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;

namespace orlume::ui {

// Brings a top-level window on screen, in front and focused, whatever the desktop did to it
// meanwhile: restored when minimised, raised when behind another. A Wayland compositor tells no
// client that it minimised a window and lets none restore or raise one, so there a shown
// window that is not the active one is mapped afresh (remapWindow).
void bringWindowToFront(QWidget& window);
// Hides `window` and shows it again at once: on Wayland the compositor maps a new window, not
// minimised, and gives it the focus; a window that floats by floatWhenMapped floats again at its
// size. The app's flag goes on saying that the window shows.
void remapWindow(QWidget& window);
// On Wayland, before the window is mapped (shown, or shown again): a tiling compositor (sway)
// floats a window whose least and greatest sizes agree and tiles any other into a part of the
// screen. So the window asks for its present size alone (within the screen) until the
// compositor has put it on screen, and then takes its own least and greatest sizes back; a
// second call before that keeps them. Whether it did (false elsewhere, where nothing changes).
bool floatWhenMapped(QWidget& window);

// Whether the app's windows hold the screen back: on Wayland the daemon reads no screen while one
// of them is the active window, since it cannot tell the app's windows from the others there.
// `answer` replaces the platform's word (for the app's tests); none gives it back.
bool windowsHoldScreenBack();
void setWindowsHoldScreenBack(std::optional<bool> answer);
// The line a window that holds the screen back shows at its top.
inline constexpr const char* kScreenHeldBackLine = "The screen isn\u2019t recorded while this window is active";
// The same line while the daemon records no screen at all (its capture waits, as for a screen
// cast the desktop cannot give; capture paused; the service not running): it must not speak of a
// hold that holds nothing back.
inline constexpr const char* kNoScreenRecordedLine = "No screen is recorded now";
// What the daemon's report says: whether it records the screen now. Until told, it is taken to.
// Sets the line of every window that shows it, and of those made later.
void setScreenRecordedNow(bool recorded);
// Its height, which a window laid out for its content's size adds to its own.
inline constexpr int kScreenHeldBackLineHeight = 28;
// Where windows hold the screen back (and only there): puts that line at the top of `layout` (the
// window's own).
void saysItHoldsScreenBack(QWidget& window, QBoxLayout& layout);
// Brings every window of the app that shows back on screen and in front: the browse, settings,
// setup and moment windows.
void bringBackWindows();

class EscapeWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EscapeWindow(QWidget* parent = nullptr);
  ~EscapeWindow() override;

  // An app window of this title and size, centred on the primary screen, not yet shown.
  static EscapeWindow* make(const QString& objectName, const QString& title, QSize size);
  // Shows the window (again), in front and focused (bringWindowToFront).
  void bringToFront();

  // What Escape does; absent leaves Escape to the window's widgets.
  std::function<void()> onEscape;
  // Called whenever the window closes (by its close button, Escape or its owner).
  std::function<void()> onClose;

  // Puts `view` in the window, in place of (and deleting) the previous root view.
  void setRootView(QWidget* view);
  QWidget* rootView() const { return root_; }

  // Whether Escape, arriving while this window is active, goes to `onEscape`.
  bool takesEscape() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<QWidget> root_;
};

}  // namespace orlume::ui
