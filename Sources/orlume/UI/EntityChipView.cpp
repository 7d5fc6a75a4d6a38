#include "orlume/UI/EntityChipView.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "orlume/UI/CraftKit.hpp"

namespace orlume::ui {

namespace {

constexpr double kPadX = 9;
constexpr double kPadY = 4;
constexpr double kGap = 5;

}  // namespace

EntityChipView::EntityChipView(app::EntityChip chip, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), chip_(std::move(chip)) {
  setObjectName("entityChip");
  setText(QString::fromStdString(chip_.name));
  setToolTip(QStringLiteral("Find everywhere you encountered ") + text());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QString EntityChipView::symbol(const std::string& kind) {
  if (kind == "person") return QStringLiteral("\u263B");        // a filled face
  if (kind == "organization") return QStringLiteral("\u2302");  // a building
  if (kind == "place") return QStringLiteral("\u25C9");         // a pin seen from above
  return QStringLiteral("#");
}

QFont EntityChipView::symbolFont() const {
  QFont f = font();
  f.setPointSizeF(9.5);
  return f;
}

QFont EntityChipView::nameFont() const {
  QFont f = font();
  f.setPointSizeF(11.5);
  f.setWeight(QFont::Medium);
  return f;
}

QSize EntityChipView::sizeHint() const {
  const QFontMetricsF symbolMetrics(symbolFont());
  const QFontMetricsF nameMetrics(nameFont());
  const double width = kPadX + symbolMetrics.horizontalAdvance(symbol(chip_.kind)) + kGap +
                       nameMetrics.horizontalAdvance(text()) + kPadX;
  const double height = std::max(symbolMetrics.height(), nameMetrics.height()) + 2 * kPadY;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void EntityChipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = Craft::accent(palette());
  // A capsule, its border stroked just inside the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  QColor border = accent;
  border.setAlphaF(isDown() ? 0.4f : 0.22f);
  painter.setBrush(Craft::accentTint(palette()));
  painter.setPen(QPen(border, 1));
  painter.drawRoundedRect(box, radius, radius);

  painter.setPen(accent);
  const QString glyph = symbol(chip_.kind);
  painter.setFont(symbolFont());
  const double glyphWidth = QFontMetricsF(symbolFont()).horizontalAdvance(glyph);
  const QRectF row = QRectF(rect()).adjusted(kPadX, 0, -kPadX, 0);
  painter.drawText(QRectF(row.left(), row.top(), glyphWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft, glyph);
  painter.setFont(nameFont());
  painter.drawText(row.adjusted(glyphWidth + kGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

}  // namespace orlume::ui
