// The chip layout: rows filled greedily from the leading edge, one gap between items and rows,
// an oversized item alone on its row, and the height a width needs.
#include "orlume/UI/FlowLayout.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "QtTestApplication.hpp"

namespace orlume::ui {
namespace {

// A widget that wants exactly `width` by `height`.
class Box : public QWidget {
 public:
  Box(int width, int height) : size_(width, height) {}
  QSize sizeHint() const override { return size_; }

 private:
  QSize size_;
};

struct Placed {
  QWidget holder;
  FlowLayout* layout = new FlowLayout(6, &holder);
  std::vector<Box*> boxes;

  explicit Placed(const std::vector<QSize>& sizes) {
    for (const QSize& size : sizes) {
      boxes.push_back(new Box(size.width(), size.height()));
      layout->addWidget(boxes.back());
    }
  }
  std::vector<QPoint> at(int width) {
    layout->setGeometry(QRect(0, 0, width, 500));
    std::vector<QPoint> corners;
    for (Box* box : boxes) corners.push_back(box->geometry().topLeft());
    return corners;
  }
};

TEST(FlowLayoutTest, RowsFillGreedilyAndWrapWithTheSameGap) {
  testing::qtTestApplication();
  Placed placed({{50, 20}, {50, 30}, {50, 20}});
  // 50 + 6 + 50 = 106 fits in 110, the third item does not.
  EXPECT_EQ(placed.at(110), (std::vector<QPoint>{{0, 0}, {56, 0}, {0, 36}}));
  EXPECT_EQ(placed.layout->heightForWidth(110), 30 + 6 + 20);
  // Exactly wide enough for all three.
  EXPECT_EQ(placed.at(162), (std::vector<QPoint>{{0, 0}, {56, 0}, {112, 0}}));
  EXPECT_EQ(placed.layout->heightForWidth(162), 30);
  EXPECT_EQ(placed.at(161)[2], QPoint(0, 36));
}

TEST(FlowLayoutTest, AnOversizedItemSitsAloneAtTheLeadingEdgeAndKeepsItsSize) {
  testing::qtTestApplication();
  Placed placed({{30, 10}, {200, 10}, {30, 10}});
  EXPECT_EQ(placed.at(100), (std::vector<QPoint>{{0, 0}, {0, 16}, {0, 32}}));
  EXPECT_EQ(placed.boxes[1]->width(), 200);
}

TEST(FlowLayoutTest, NoItemsTakeNoHeight) {
  testing::qtTestApplication();
  Placed placed({});
  EXPECT_EQ(placed.layout->heightForWidth(100), 0);
  EXPECT_EQ(placed.layout->sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace orlume::ui
