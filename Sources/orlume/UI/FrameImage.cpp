#include "orlume/UI/FrameImage.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace orlume::app {

QImage toQImage(const PixelImage& image) {
  // Premultiplied BGRA in memory is Qt's premultiplied ARGB32 on little-endian machines.
  const QImage view(image.bytes().data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                    static_cast<qsizetype>(image.bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
  return view.copy();
}

QImage sharedQImage(std::shared_ptr<const PixelImage> image) {
  if (!image) return {};
  auto* keep = new std::shared_ptr<const PixelImage>(image);
  return QImage(
      image->bytes().data(), static_cast<int>(image->width()), static_cast<int>(image->height()),
      static_cast<qsizetype>(image->bytesPerRow()), QImage::Format_ARGB32_Premultiplied,
      [](void* held) { delete static_cast<std::shared_ptr<const PixelImage>*>(held); }, keep);
}

FrameThumbnail::FrameThumbnail(std::shared_ptr<FrameStore> frames, int height, QWidget* parent)
    : QWidget(parent), model_(std::move(frames)), spinner_(new QProgressBar(this)), placeholder_(new QWidget(this)),
      reason_(new QLabel(placeholder_)) {
  setFixedHeight(height);
  spinner_->setRange(0, 0);  // busy
  spinner_->setTextVisible(false);
  spinner_->setMaximumWidth(48);
  auto* icon = new QLabel(placeholder_);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
  icon->setAlignment(Qt::AlignCenter);
  reason_->setTextFormat(Qt::PlainText);
  reason_->setWordWrap(true);
  reason_->setAlignment(Qt::AlignCenter);
  QFont small = reason_->font();
  small.setPointSizeF(10.5);
  reason_->setFont(small);
  reason_->setForegroundRole(QPalette::PlaceholderText);
  auto* placeholderLayout = new QVBoxLayout(placeholder_);
  placeholderLayout->setSpacing(6);
  placeholderLayout->addWidget(icon);
  placeholderLayout->addWidget(reason_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(spinner_, 0, Qt::AlignCenter);
  layout->addWidget(placeholder_, 0, Qt::AlignCenter);
  model_.observers().add([this] { refresh(); });
  refresh();
}

void FrameThumbnail::setLocator(std::optional<std::string> locator) { model_.setLocator(std::move(locator)); }

void FrameThumbnail::refresh() {
  image_ = model_.image() ? toQImage(*model_.image()) : QImage();
  const auto state = model_.loadState();
  spinner_->setVisible(image_.isNull() && state == FrameThumbnailModel::LoadState::loading);
  placeholder_->setVisible(image_.isNull() && state == FrameThumbnailModel::LoadState::unavailable);
  reason_->setText(QString::fromStdString(model_.unavailableText()));
  update();
}

void FrameThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(shape, palette().window());
  if (!image_.isNull()) {
    painter.save();
    painter.setClipPath(shape);
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    painter.restore();
  }
  painter.setPen(QPen(QColor(0, 0, 0, static_cast<int>(0.08 * 255)), 1));
  painter.drawPath(shape);
}

}  // namespace orlume::app
