#include "orlume/UI/PlainLabel.hpp"

namespace orlume::ui {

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

}  // namespace orlume::ui
