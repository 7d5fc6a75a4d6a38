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
