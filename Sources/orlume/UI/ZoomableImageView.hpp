// One captured frame at full resolution in a view that zooms and pans, in fit mode (the whole
// frame visible) or actual size (one image pixel per screen pixel, centred), with glowing boxes
// over the places where search terms were recognised. The user's own zoom and scroll survive
// updates that only change the pixels or the boxes; a frame of another size, or a change of
// mode, applies the mode again. New boxes fade in over 0.2 s, easing out; cleared boxes go at
// once. Ctrl + wheel zooms between 0.05 and 8. Main thread only.
#pragma once

#include <QGraphicsView>
#include <QImage>

#include <optional>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"

class QVariantAnimation;

namespace orlume::app {

class FrameItem;
class HighlightOverlay;

class ZoomableImageView final : public QGraphicsView {
  Q_OBJECT
 public:
  enum class ZoomMode { fit, actual };

  explicit ZoomableImageView(QWidget* parent = nullptr);

  // Shows `image` (none keeps the last size and clears the pixels) in `mode` with `highlights`
  // in normalised lower-left coordinates.
  void setFrame(const QImage& image, ZoomMode mode, std::vector<NormalizedRect> highlights);
  double magnification() const;
  // How far the boxes have faded in, 0 to 1 (tests).
  double highlightOpacity() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void fitStep();
  void applyActual();
  void restrokeHighlights();
  void setMagnification(double m);

  FrameItem* frame_;
  HighlightOverlay* overlay_;
  QSize lastSize_;
  std::optional<ZoomMode> lastMode_;
  std::vector<NormalizedRect> lastHighlights_;
  QVariantAnimation* fadeIn_;
};

}  // namespace orlume::app
