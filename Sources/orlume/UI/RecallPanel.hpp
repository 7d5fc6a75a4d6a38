// The floating panel of the recall view: frameless, rounded, above other windows and taking the
// keyboard when shown. It keeps its top edge while it grows and shrinks with its content,
// appears centred a little above the middle of the screen, can be dragged by its background,
// and fades out when the user moves on to a moment or the browse window. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QWindow;

class QPropertyAnimation;

namespace orlume::ui {

class RecallPanel : public QWidget {
  Q_OBJECT
 public:
  RecallPanel();

  // Places the panel's one view, pinned to its top, left and right edges; its height follows
  // setContentHeight.
  void host(QWidget* view);
  QWidget* hosted() const { return hosted_; }
  // Fully opaque, centred 12 % above the middle of the screen under the pointer, in front and
  // focused.
  void present();
  // Rounded to whole pixels and kept between 96 and 640; the top edge stays in place.
  void setContentHeight(double height, bool animate);
  // Fades out over 0.16 s, hides, and is opaque again for the next present.
  void dismissZooming();

  // Called when the user leaves the panel for another window (of this app or another), just
  // before the panel fades out: a panel the user no longer types into does not stay on top of
  // their work.
  std::function<void()> onLeft;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPointer<QWidget> hosted_;
  QPropertyAnimation* resize_;
  QPropertyAnimation* fade_;
  QPoint dragOffset_;
  bool dragging_ = false;
  // It had the keyboard since it was last presented.
  bool hadKeyboard_ = false;
  bool leaveCheckPending_ = false;
  void followFocus();
  bool holdsKeyboard(const QWindow* focus) const;
};

}  // namespace orlume::ui
