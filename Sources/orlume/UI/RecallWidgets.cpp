#include "orlume/UI/RecallWidgets.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>


namespace orlume::ui {

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
    onClick();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

QLabel* plainLabel(const QString& text, double pointSize, QWidget* parent, bool bold) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

QLabel* plainLabel(const std::string& text, double pointSize, QWidget* parent, bool bold) {
  return plainLabel(QString::fromStdString(text), pointSize, parent, bold);
}

QWidget* keyHint(const QString& key, const QString& label, QWidget* parent) {
  auto* hint = new QWidget(parent);
  auto* row = new QHBoxLayout(hint);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  QLabel* glyph = plainLabel(key, 11, hint);
  QFont mono = glyph->font();
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  glyph->setFont(mono);
  glyph->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(glyph);
  row->addWidget(plainLabel(label, 11, hint));
  return hint;
}

}  // namespace orlume::ui
