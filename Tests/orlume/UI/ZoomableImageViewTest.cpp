// The zoomable frame drawn offscreen: fit and actual size, which updates keep the user's zoom,
// and the highlight boxes painted where the frame's text was found.
#include "orlume/UI/ZoomableImageView.hpp"

#include <gtest/gtest.h>

#include "Support/WaitForCondition.hpp"

#include <QPainter>

#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;

QImage grey(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(128, 128, 128));
  return image;
}

class ZoomableImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtTestApplication();
    view.resize(400, 300);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.show();
  }
  // Lets the deferred fit and actual-size steps run.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // Made before the view: a test run on its own has no application yet.
  QApplication& application = testing::qtTestApplication();
  ZoomableImageView view;
};

TEST_F(ZoomableImageViewTest, FitShowsTheWholeFrameAndActualSizeIsOneToOne) {
  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::fit, {});
  settle();
  EXPECT_DOUBLE_EQ(view.magnification(), 0.5);
  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::actual, {});
  settle();
  EXPECT_DOUBLE_EQ(view.magnification(), 1.0);
  // The image is centred: its middle is the viewport's middle.
  const QPointF centre = view.mapToScene(view.viewport()->rect().center());
  EXPECT_NEAR(centre.x(), 400, 2);
  EXPECT_NEAR(centre.y(), 300, 2);
}

TEST_F(ZoomableImageViewTest, NewPixelsOfTheSameSizeKeepTheUsersZoomButANewSizeAppliesTheModeAgain) {
  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::fit, {});
  settle();
  view.setTransform(QTransform::fromScale(2, 2));  // the user zoomed in
  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::fit, {});
  settle();
  EXPECT_DOUBLE_EQ(view.magnification(), 2.0);
  view.setFrame(grey(1600, 600), ZoomableImageView::ZoomMode::fit, {});
  settle();
  EXPECT_DOUBLE_EQ(view.magnification(), 0.25);
  // A resize refits in fit mode.
  view.resize(800, 300);
  settle();
  EXPECT_DOUBLE_EQ(view.magnification(), 0.5);
}

TEST_F(ZoomableImageViewTest, HighlightsArePaintedOverTheirTextAndHiddenWithoutBoxes) {
  // Fit: 800 × 600 at 0.5 fills the 400 × 300 view. A box over the lower-left quarter's middle.
  const NormalizedRect box{0.1, 0.2, 0.3, 0.1};
  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::fit, {box});
  settle();
  // New boxes fade in.
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        QCoreApplication::processEvents();
        return view.highlightOpacity() == 1.0;
      },
      std::chrono::seconds(2), std::chrono::milliseconds(5)));
  const QImage shown = view.viewport()->grab().toImage();
  const QColor accent = view.palette().color(QPalette::Highlight);
  // The box's left edge in view pixels: (0.1 × 800 − 3.2) × 0.5 ≈ 38; its vertical middle:
  // (1 − 0.25) × 600 × 0.5 = 225.
  const QColor edge = shown.pixelColor(38, 225);
  const QColor inside = shown.pixelColor(100, 225);
  const QColor outside = shown.pixelColor(300, 60);
  EXPECT_EQ(outside, QColor(128, 128, 128));
  const auto towardAccent = [&](QColor c) {
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue());
  };
  EXPECT_LT(towardAccent(edge), towardAccent(inside));
  EXPECT_LT(towardAccent(inside), towardAccent(outside));

  view.setFrame(grey(800, 600), ZoomableImageView::ZoomMode::fit, {});
  settle();
  EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(38, 225), QColor(128, 128, 128));
}

}  // namespace
}  // namespace orlume::app
