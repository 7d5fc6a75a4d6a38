// A layout that fills rows greedily from the leading edge and wraps to a new row when the next
// item would pass the trailing edge; items keep their ideal size and align at the top of their
// row. One gap serves between items and between rows. An item wider than the layout sits alone
// on its row and overflows rather than shrinking. GUI thread only.
#pragma once

#include <QLayout>
#include <QList>

namespace orlume::ui {

class FlowLayout final : public QLayout {
 public:
  explicit FlowLayout(int spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` when `apply`; returns the height the rows take.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int gap_;
};

}  // namespace orlume::ui
