#include "orlume/UI/StatusGlyphs.hpp"

#include <QPainter>
#include <QPainterPath>
#include <map>

namespace orlume::ui {

namespace {

QImage canvas(qreal scale) {
  QImage image(QSize(StatusGlyphs::side, StatusGlyphs::side) * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

// The lens: a ring with a small pupil, the memory's eye.
void paintLens(QPainter& painter, const QColor& ink) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 1.8));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(2.5, 2.5, 13, 13));
}

QImage drawIdle(const QColor& ink, qreal scale) {
  QImage image = canvas(scale);
  QPainter painter(&image);
  paintLens(painter, ink);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawEllipse(QRectF(6.5, 6.5, 5, 5));
  return image;
}

QImage drawPaused(const QColor& ink, qreal scale) {
  QImage image = canvas(scale);
  QPainter painter(&image);
  paintLens(painter, ink);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawRoundedRect(QRectF(6.2, 5.8, 2.1, 6.4), 0.6, 0.6);
  painter.drawRoundedRect(QRectF(9.7, 5.8, 2.1, 6.4), 0.6, 0.6);
  return image;
}

// The panel's colour is the desktop's, not ours: many panels are dark under a light theme (and
// the other way round), so a glyph in our own text colour alone can vanish into its panel. A thin
// rim in the opposite lightness keeps the shape readable on either.
QImage withRim(const QImage& glyph, const QColor& ink) {
  QImage framed(glyph.size(), QImage::Format_ARGB32_Premultiplied);
  framed.setDevicePixelRatio(glyph.devicePixelRatio());
  framed.fill(Qt::transparent);
  QPainter painter(&framed);
  const qreal reach = StatusGlyphs::rimWidth;
  for (const QPointF offset : {QPointF(-reach, 0), QPointF(reach, 0), QPointF(0, -reach), QPointF(0, reach),
                               QPointF(-reach, -reach) * 0.7, QPointF(reach, reach) * 0.7,
                               QPointF(-reach, reach) * 0.7, QPointF(reach, -reach) * 0.7}) {
    painter.drawImage(offset, glyph);
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(0, 0, StatusGlyphs::side, StatusGlyphs::side), StatusGlyphs::rimColour(ink));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPointF(0, 0), glyph);
  return framed;
}

}  // namespace

QColor StatusGlyphs::rimColour(const QColor& ink) {
  return ink.lightnessF() < 0.5 ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 200);
}

QImage StatusGlyphs::idle(const QColor& ink, qreal scale) { return drawIdle(ink, scale); }
QImage StatusGlyphs::paused(const QColor& ink, qreal scale) { return drawPaused(ink, scale); }

QImage StatusGlyphs::recording(const QColor& ink, qreal scale) {
  QImage image = canvas(scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(QRectF(0, 0, side, side), drawIdle(ink, scale));
  // Tint whatever the idle glyph drew in the current text colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(QRectF(0, 0, side, side), ink);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QRectF dot = QRectF(side - dotSquare, 0, dotSquare, dotSquare).adjusted(dotInset, dotInset, -dotInset, -dotInset);
  painter.setPen(QPen(Qt::white, 1.1));
  painter.setBrush(recordingRed());
  painter.drawEllipse(dot);
  return image;
}

QIcon StatusGlyphs::iconFor(TrayGlyphState state, const QColor& ink) {
  // Made lazily per ink and kept, as the stored images of the two steady states.
  static std::map<QRgb, std::map<TrayGlyphState, QIcon>> stored;
  switch (state) {
    case TrayGlyphState::recording:
      return QIcon(QPixmap::fromImage(withRim(recording(ink), ink)));
    case TrayGlyphState::idle:
    case TrayGlyphState::paused: {
      auto& glyphs = stored[ink.rgba()];
      if (glyphs.empty()) {
        glyphs[TrayGlyphState::idle] = QIcon(QPixmap::fromImage(withRim(idle(ink), ink)));
        glyphs[TrayGlyphState::paused] = QIcon(QPixmap::fromImage(withRim(paused(ink), ink)));
      }
      const auto found = glyphs.find(state);
      return found == glyphs.end() ? QIcon() : found->second;
    }
  }
  return QIcon();
}

}  // namespace orlume::ui
