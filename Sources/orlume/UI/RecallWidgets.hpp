// Small widgets the recall panel and the moment window share: a frame that acts on a click, a
// label that never reads its text as markup, and the key hints of the panel's footers.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QHBoxLayout;

namespace orlume::ui {

// A frame whose left click calls `onClick`; its children draw its content.
class ClickableFrame : public QFrame {
  Q_OBJECT
 public:
  explicit ClickableFrame(QWidget* parent = nullptr);
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A label for text from the screen or a model: always plain, never rich text or links.
QLabel* plainLabel(const QString& text, double pointSize, QWidget* parent = nullptr, bool bold = false);
QLabel* plainLabel(const std::string& text, double pointSize, QWidget* parent = nullptr, bool bold = false);

// "⏎ peek": the key in monospace, 5 points, the label.
QWidget* keyHint(const QString& key, const QString& label, QWidget* parent = nullptr);


}  // namespace orlume::ui
