// Small widgets the recall panel and the moment window share: a frame that acts on a click and
// the key hints of the panel's footers (with the plain label they are written with).
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "orlume/UI/PlainLabel.hpp"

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

// "⏎ peek": the key in monospace, 5 points, the label.
QWidget* keyHint(const QString& key, const QString& label, QWidget* parent = nullptr);


}  // namespace orlume::ui
