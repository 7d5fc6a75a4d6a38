#include "orlume/UI/PlainLabel.hpp"

#include <QPainter>

namespace orlume::ui {

namespace {

QLabel* setUp(QLabel* label, const QString& text, double pointSize, bool bold) {
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

QLabel* plainLabel(const QString& text, double pointSize, QWidget* parent, bool bold) {
  return setUp(new QLabel(parent), text, pointSize, bold);
}

QLabel* plainLabel(const std::string& text, double pointSize, QWidget* parent, bool bold) {
  return plainLabel(QString::fromStdString(text), pointSize, parent, bold);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setToolTip(text);
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
               QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

QLabel* elidedPlainLabel(const QString& text, double pointSize, QWidget* parent, bool bold) {
  QLabel* label = setUp(new ElidedLabel(text, parent), text, pointSize, bold);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return label;
}

QLabel* elidedPlainLabel(const std::string& text, double pointSize, QWidget* parent, bool bold) {
  return elidedPlainLabel(QString::fromStdString(text), pointSize, parent, bold);
}

}  // namespace orlume::ui
