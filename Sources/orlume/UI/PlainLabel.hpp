// The one way the app's windows put text on screen that came from the screen, the store or a
// model: a label that never reads its text as markup or links. GUI thread only.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

namespace orlume::ui {

QLabel* plainLabel(const QString& text, double pointSize, QWidget* parent = nullptr, bool bold = false);
QLabel* plainLabel(const std::string& text, double pointSize, QWidget* parent = nullptr, bool bold = false);

// A plain one-line label that ends in "…" when its text is wider than the label; its text stays
// whole (and is its tooltip). Made here it asks for no width of its own (its size policy
// ignores its text), so that a long text never widens what holds it.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  // As narrow as "…".
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An ElidedLabel that takes its text's width where there is room and shrinks down to "…" where
// there is not.
QLabel* elidedPlainLabel(const QString& text, double pointSize, QWidget* parent = nullptr, bool bold = false);
QLabel* elidedPlainLabel(const std::string& text, double pointSize, QWidget* parent = nullptr, bool bold = false);

}  // namespace orlume::ui
