// Tells the daemon, through the app's flag, whether a window of the app holds the screen back.
//
// While shown (X11): "shown" before the first window is mapped (Qt sends a window its show event
// before the compositor is asked to show it), "hidden" once the last one went away. Every kind
// of window counts: a popover, a menu, a tooltip. A window hidden only to be shown again at once
// (remappingProperty set on its QWindow) counts as shown throughout.
//
// While active (Wayland): a program there cannot tell whether its windows can be seen (minimised,
// behind another, on another workspace), only whether one of them has the keyboard. So the
// screen is held back only while a window of the app is the active one, and while none is,
// every window of the app shows a plain cover instead of its content: whatever of it stays in
// sight holds nothing of the user's history. The hand-over is ordered both ways. Going: the
// covers are painted and handed to the compositor, which is waited for until it has asked for
// two more frames of each window (or coverPaintDeadline passes: a window the compositor does not
// draw, minimised perhaps, asks for none), and only then is "hidden" written; the daemon waits a
// while more before it reads the screen. Coming: "shown" is written before any content is
// uncovered, and the daemon checks the flag before and after each grab, so no frame it keeps
// can show the content. Menus and tooltips close when the app loses the keyboard.
//
// A cover carries no text, and a covered window's title is blank meanwhile (the title bar that
// the app draws itself on some desktops stays in sight): the screen is read while covers show,
// and whatever words they showed would be read into every moment beside them. The one exception
// is below: the status popover's cover when the daemon reads no screen at all while the app runs.
//
// An app that cannot write its flag at start (its runtime folder full or unusable) cannot tell
// the daemon when its windows show. While active, its windows then stay covered for its whole
// life and the log says why; while shown, the daemon finds the app's windows by itself and the
// flag plays no part, which the log says. Covered for good, nothing of the app can be used, and
// on a desktop without a tray nothing would quit it: each cover then holds the app's Quit button,
// a drawn symbol with no word, as on the status popover. Where the daemon, finding the app's lock
// held, reads no screen while the app runs, the status popover's cover also says so in words,
// and why: nothing of the screen is read then, those words included.
//
// The app's own windows are named in the flag ("shown browse"), so that the daemon can say which
// hold the screen back: while shown, every window that shows; while active, the active one (a
// menu of it stands for it). Main thread only; installed on the application for its life.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

class QWidget;

namespace orlume::ui {

class OwnWindowsReporter final : public QObject {
 public:
  using Log = std::function<void(std::string_view)>;
  using Quit = std::function<void()>;
  // Set (true) on a QWindow while it is hidden and shown again in one go.
  static constexpr const char* remappingProperty = "orlumeRemapping";
  // The object name of the cover a window shows while the app is not active.
  static constexpr const char* coverObjectName = "screenHoldCover";
  // The longest wait for the compositor to take the covers in before "hidden" is written.
  static constexpr std::chrono::milliseconds coverPaintDeadline{1000};

  enum class Hold {
    whileShown,   // the screen is held back while any window shows
    whileActive,  // only while a window of the app is the active one; the others are covered
  };

  // The property on a covered window's widget that keeps its title while the title is blank.
  static constexpr const char* coveredTitleProperty = "orlumeCoveredTitle";

  // Creates the flag in `folder` and watches the application's windows. Throws what
  // OwnWindowsFlag throws.
  OwnWindowsReporter(const std::filesystem::path& folder, Log log, Hold hold = Hold::whileShown);

  // What an app that could not make its flag knows.
  struct Unwritable {
    std::string why;           // what went wrong, for the log
    bool appLockHeld = false;  // the daemon, finding the app's lock held, reads no screen meanwhile
    // The desktop lets the daemon find the app's windows itself (X11): the flag plays no part.
    bool windowsFoundByDaemon = false;
  };
  // Without a flag: logs why and, while active, keeps every window covered, each cover holding a
  // button that calls `quit`. The log's words follow `unwritable` (what holds on this desktop),
  // the covers `hold`.
  OwnWindowsReporter(Unwritable unwritable, Log log, Hold hold = Hold::whileShown, Quit quit = {});
  // The object name of the Quit button on a cover that stays.
  static constexpr const char* coverQuitObjectName = "screenHoldCoverQuit";
  // The words the app logs when it has no flag.
  static std::string unwritableLogLine(const Unwritable& unwritable, Hold hold);
  // What the status popover's cover says while the covers stay and the daemon, finding the app's
  // lock held, reads no screen: that screen recording waits while the app runs, why, and what to
  // do. No other cover carries a word.
  static std::string coverWords(const Unwritable& unwritable);
  // The object name of those words on the popover's cover.
  static constexpr const char* coverWordsObjectName = "screenHoldCoverWords";
  ~OwnWindowsReporter() override;

  // Hides every window still shown, so that the flag says "hidden" before the app ends.
  void hideAll();

  // While active: whether the app's windows show their covers (none of the app's windows is the
  // active one).
  bool covered() const { return covered_; }
  // Whether the flag could not be made at start.
  bool unwritable() const { return !flag_.has_value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void write(bool shown, const std::vector<std::string>& names = {});
  void followShownWindows(QObject* watched, QEvent::Type type);
  // While active.
  void followFocus();
  void activate(QWindow& focus);
  void deactivate();
  void handOver(uint64_t turn);
  void setCovered(bool covered);
  void coverWindow(QWidget& window);

  std::optional<OwnWindowsFlag> flag_;
  std::optional<Unwritable> unwritable_;
  Log log_;
  Quit quit_;  // only while the covers stay for good
  const Hold hold_;
  bool shown_ = false;
  std::vector<std::string> names_;  // as last written while shown
  bool told_ = true;  // the last write succeeded
  bool failureLogged_ = false;
  // While active.
  bool active_ = false;
  bool covered_ = false;
  bool followPending_ = false;
  bool handingOver_ = false;  // covered, "hidden" not yet written
  uint64_t turn_ = 0;  // each activation and deactivation begins a new one
  std::vector<QPointer<QWindow>> awaitedFrames_;  // windows whose covers the compositor has not asked past
};

}  // namespace orlume::ui
