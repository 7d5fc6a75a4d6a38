// Stored frames on screen: the conversion of a frame into a Qt image, and the thumbnail that
// loads one frame through the frame store and shows it, a spinner while it loads, or why there
// is none. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/FrameThumbnailModel.hpp"

class QLabel;
class QProgressBar;

namespace orlume::app {

// The frame's pixels as a Qt image, sharing nothing with it (the frame may be released).
QImage toQImage(const PixelImage& image);
// The frame's pixels as a Qt image without a copy: the image keeps the frame alive and reads its
// bytes in place (a 4K frame is 33 MB, a copy per shown frame doubled what a window held).
QImage sharedQImage(std::shared_ptr<const PixelImage> image);

class FrameThumbnail final : public QWidget {
  Q_OBJECT
 public:
  FrameThumbnail(std::shared_ptr<FrameStore> frames, int height, QWidget* parent = nullptr);

  // Loads the frame of a frame-locator text; none shows "no frame" at once.
  void setLocator(std::optional<std::string> locator);
  const FrameThumbnailModel& model() const noexcept { return model_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  FrameThumbnailModel model_;
  QImage image_;
  QProgressBar* spinner_;
  QWidget* placeholder_;
  QLabel* reason_;
};

}  // namespace orlume::app
