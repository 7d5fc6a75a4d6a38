// The hover card over a timeline ribbon: the frame at the instant under the pointer (a spinner
// while it loads, "no frame here" when there is none) above that instant's clock label. It
// takes no pointer events, so the hover stays with the ribbon beneath. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

namespace orlume::app {

class FramePreviewCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cardWidth = 196;

  explicit FramePreviewCard(QWidget* parent = nullptr);

  static constexpr int labelInset = 6;

  void showFrame(QImage image, QString label, bool loading);
  // The label's face: its usual size, or smaller so that the whole label fits `width` less the
  // insets on both sides.
  static QFont labelFontFor(const QString& label, int width);
  // The frame area's height: 9/16 of the width; the label strip adds its text and 8 points.
  int frameHeight() const { return width() * 9 / 16; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QString label_;
  bool loading_ = false;
};

}  // namespace orlume::app
