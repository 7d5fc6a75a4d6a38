// One person, organisation or place mentioned around a moment, as a small tappable capsule in
// the accent colour: the kind's symbol and the name, which a click searches for. Main thread only.
#pragma once

#include <QAbstractButton>

#include <functional>

#include "orlume/AppCore/EntityChips.hpp"

namespace orlume::ui {

class EntityChipView final : public QAbstractButton {
  Q_OBJECT
 public:
  EntityChipView(app::EntityChip chip, std::function<void()> onTap, QWidget* parent = nullptr);

  const app::EntityChip& chip() const noexcept { return chip_; }
  // The symbol drawn before the name, by the entity's kind.
  static QString symbol(const std::string& kind);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont symbolFont() const;
  QFont nameFont() const;

  app::EntityChip chip_;
};

}  // namespace orlume::ui
