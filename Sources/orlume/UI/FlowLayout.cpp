#include "orlume/UI/FlowLayout.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

#include "orlume/AppCore/FlowPlacement.hpp"

namespace orlume::ui {

namespace {

std::vector<app::FlowPlacement::Size> idealSizes(const QList<QLayoutItem*>& items) {
  std::vector<app::FlowPlacement::Size> sizes;
  for (const QLayoutItem* item : items) {
    if (item->isEmpty()) continue;  // hidden widgets take no place
    const QSize hint = item->sizeHint();
    sizes.push_back({static_cast<double>(hint.width()), static_cast<double>(hint.height())});
  }
  return sizes;
}

}  // namespace

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const auto size = app::FlowPlacement::fit(idealSizes(items_), std::max(0, width - m.left() - m.right()), gap_);
  return static_cast<int>(std::ceil(size.height)) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
  const QMargins m = contentsMargins();
  const auto size = app::FlowPlacement::fit(idealSizes(items_), std::nullopt, gap_);
  return {static_cast<int>(std::ceil(size.width)) + m.left() + m.right(),
          static_cast<int>(std::ceil(size.height)) + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item: anything narrower only wraps into more rows.
  QSize widest;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) widest = widest.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return {widest.width() + m.left() + m.right(), widest.height() + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  const auto sizes = idealSizes(items_);
  const auto points = app::FlowPlacement::place(sizes, area.left(), area.top(), area.left() + area.width(), gap_);
  size_t next = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const auto& at = points[next];
    const auto& size = sizes[next];
    ++next;
    item->setGeometry(QRect(static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.width),
                            static_cast<int>(size.height)));
  }
}

}  // namespace orlume::ui
