#include "orlume/UI/RibbonHover.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace orlume::app {

namespace {

QFont labelFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(10.5);
  font.setWeight(QFont::Medium);
  return font;
}

// The frame fitted into `area`, read in place from the frame's own pixels (premultiplied BGRA
// in memory is Qt's premultiplied ARGB32 on little-endian machines): only the small result is
// allocated. A quick pass down to twice the size, then a smooth one, keeps it cheap and clean.
QImage scaledPreview(const PixelImage& frame, QSize area) {
  const QImage view(frame.bytes().data(), static_cast<int>(frame.width()), static_cast<int>(frame.height()),
                    static_cast<qsizetype>(frame.bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
  const QSize fitted = view.size().scaled(area, Qt::KeepAspectRatio);
  if (fitted.isEmpty()) return {};
  if (view.width() > 2 * fitted.width()) {
    return view.scaled(fitted * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return view.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QFont FramePreviewCard::labelFontFor(const QString& label, int width) {
  // The whole time, smaller when the fixed-width face would run past the strip's edges.
  QFont font = labelFont();
  while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(label) > width - 2 * labelInset) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  return font;
}

FramePreviewCard::FramePreviewCard(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  // Its own small window, so it may stand above the ribbon's top edge, never taking the
  // pointer or the focus from the window beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  const int labelHeight = QFontMetrics(labelFont()).height() + 8;
  setFixedSize(cardWidth, cardWidth * 9 / 16 + labelHeight);
}

void FramePreviewCard::showFrame(const std::shared_ptr<const PixelImage>& frame, QString label, bool loading) {
  if (frame != shownFrame_) {
    shownFrame_ = frame;
    image_ = frame ? scaledPreview(*frame, QSize(width(), frameHeight()) * devicePixelRatioF()) : QImage();
    image_.setDevicePixelRatio(devicePixelRatioF());
  }
  label_ = std::move(label);
  loading_ = loading;
  QWidget::show();
  update();
}

void FramePreviewCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
  painter.setClipPath(card);

  const QRect frame(0, 0, width(), frameHeight());
  painter.fillRect(frame, QColor(0, 0, 0, static_cast<int>(0.9 * 255)));
  if (!image_.isNull()) {
    const QSize fitted = (QSizeF(image_.size()) / image_.devicePixelRatio()).toSize().scaled(frame.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2), fitted),
                      image_);
  } else {
    QFont font = painter.font();
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, loading_ ? 200 : static_cast<int>(0.6 * 255)));
    painter.drawText(frame, Qt::AlignCenter, loading_ ? QStringLiteral("\u2026") : QStringLiteral("no frame here"));
  }

  const QRect strip(0, frame.bottom() + 1, width(), height() - frame.height());
  painter.fillRect(strip, palette().window());
  painter.setFont(labelFontFor(label_, width()));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(strip, Qt::AlignCenter, label_);

  painter.setClipping(false);
  QColor accent = palette().color(QPalette::Highlight);
  accent.setAlphaF(0.6f);
  painter.setPen(QPen(accent, 1));
  painter.drawPath(card);
}

}  // namespace orlume::app
