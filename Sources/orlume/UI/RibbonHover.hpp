// The hover card over a timeline ribbon: the frame at the instant under the pointer (a spinner
// while it loads, "no frame here" when there is none) above that instant's clock label. It
// takes no pointer events, so the hover stays with the ribbon beneath. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::app {

class FramePreviewCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cardWidth = 196;

  explicit FramePreviewCard(QWidget* parent = nullptr);

  static constexpr int labelInset = 6;

  // The label's face: its usual size, or smaller so that the whole label fits `width` less the
  // insets on both sides.
  static QFont labelFontFor(const QString& label, int width);
  // The frame is scaled to the card once when it differs from the one shown; the pointer moving
  // over the same frame only changes the label (a 5K frame would otherwise be copied whole on
  // every move).
  void showFrame(const std::shared_ptr<const PixelImage>& frame, QString label, bool loading);
  // The picture the card draws: at most the frame area's size in device pixels.
  const QImage& preview() const { return image_; }
  // The frame area's height: 9/16 of the width; the label strip adds its text and 8 points.
  int frameHeight() const { return width() * 9 / 16; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const PixelImage> shownFrame_;
  QImage image_;
  QString label_;
  bool loading_ = false;
};

}  // namespace orlume::app
