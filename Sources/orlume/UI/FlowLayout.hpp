// A layout that wraps its widgets into rows like words on a line: each at its ideal size, left
// to right, a new row when the next one would pass the width. Its height follows its width, so
// a column holding it grows by a row when the chips no longer fit. Main thread only.
#pragma once

#include <QLayout>
#include <QList>

namespace orlume::ui {

class FlowLayout final : public QLayout {
 public:
  // `spacing` separates neighbours in a row and rows from each other, in points.
  explicit FlowLayout(int spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int gap_;
  QList<QLayoutItem*> items_;
};

}  // namespace orlume::ui
