// The ribbon drawn offscreen and read back pixel by pixel: each lane's stretches in their
// colours where the layout puts them, the playhead, and pointer input: pressing and dragging
// scrub (clamped to the window), hovering shows the card only when the ribbon has frames.
#include "orlume/UI/TimelineRibbon.hpp"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "orlume/ManualExecutor.hpp"
#include "orlume/UI/RibbonHover.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

class TimelineRibbonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtTestApplication();
    // A 1000 s window, 400 px wide: 2.5 s per pixel.
    state.windowStart = 0;
    state.windowEnd = 1000 * kSecond;
    state.gaps = {{"g", 0, 200 * kSecond, TimelineModel::GapKind::gap, "no capture"}};
    state.capturedSpans = {{"c", 200 * kSecond, 800 * kSecond}};
    state.videoSpans = {{"v", 400 * kSecond, 600 * kSecond}};
    state.audioSpans = {{"a", 600 * kSecond, 1000 * kSecond}};
  }
  std::unique_ptr<TimelineRibbon> makeRibbon(std::shared_ptr<FrameStore> frames = nullptr) {
    auto ribbon = std::make_unique<TimelineRibbon>(executor, std::move(frames));
    ribbon->resize(400, 78);
    ribbon->setState(state);
    ribbon->setPlayhead(100 * kSecond);  // x = 40
    return ribbon;
  }
  void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
  }

  TimelineModel::State state;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
};

TEST_F(TimelineRibbonTest, EachStretchIsPaintedInItsColourWhereTheLayoutPutsIt) {
  auto ribbon = makeRibbon();
  const QImage image = ribbon->grab().toImage();
  const QColor background = ribbon->palette().color(QPalette::Window);
  const QColor accent = ribbon->palette().color(QPalette::Highlight);
  const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  const auto near = [](QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  };
  // The screen lane: amber gap (x 0–80), captured (80–320) with the video bar on top (160–240).
  EXPECT_GT(at(60, 8).red(), at(60, 8).blue() + 30) << "amber gap";
  EXPECT_TRUE(near(at(200, 1), accent, 20)) << "video bar";
  EXPECT_FALSE(near(at(200, 8), accent, 20)) << "captured is lighter than video";
  EXPECT_TRUE(near(at(360, 8), background, 25)) << "nothing captured after 800 s";
  // The audio lane: green from 600 s (x 240) on.
  EXPECT_GT(at(300, 30).green(), at(300, 30).red() + 30);
  EXPECT_TRUE(near(at(200, 30), background, 25));
  // The playhead at x 40 over both lanes.
  EXPECT_TRUE(near(at(40, 30), accent, 10));
  // Below the lanes, between them: the lane gap shows the window.
  EXPECT_TRUE(near(at(300, 19), background, 10));
}

TEST_F(TimelineRibbonTest, PressingAndDraggingScrubWithinTheWindow) {
  auto ribbon = makeRibbon();
  std::vector<int64_t> scrubbed;
  ribbon->onScrub = [&](int64_t t) { scrubbed.push_back(t); };
  mouse(*ribbon, QEvent::MouseButtonPress, {100, 8}, Qt::LeftButton);
  mouse(*ribbon, QEvent::MouseMove, {-50, 8}, Qt::LeftButton);
  mouse(*ribbon, QEvent::MouseMove, {900, 30}, Qt::LeftButton);
  EXPECT_EQ(scrubbed, (std::vector<int64_t>{250 * kSecond, 0, 1000 * kSecond}));
  EXPECT_EQ(ribbon->playhead(), 1000 * kSecond);
  // Without frames to preview, hovering never touches the card.
  mouse(*ribbon, QEvent::MouseMove, {100, 8}, Qt::NoButton);
  EXPECT_FALSE(ribbon->hover().state().visible);
  EXPECT_TRUE(executor->delayed.empty());
}

TEST_F(TimelineRibbonTest, HoveringWithFramesShowsTheCardAndLeavingHidesIt) {
  auto frames = std::make_shared<FrameStore>(nullptr, executor);
  auto ribbon = makeRibbon(frames);
  ribbon->setPreviewDisplay(2);
  mouse(*ribbon, QEvent::MouseMove, {100, 8}, Qt::NoButton);
  EXPECT_TRUE(ribbon->hover().state().visible);
  EXPECT_EQ(ribbon->hover().state().anchorX, 100);
  executor->advanceMs(55);
  EXPECT_FALSE(ribbon->hover().state().loading);  // no extractor: no frame, at once
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(ribbon.get(), &leave);
  EXPECT_FALSE(ribbon->hover().state().visible);
}

// The card scales a frame once: the pointer moving over the same frame keeps the small picture
// it made, and only a different frame is scaled again. The picture never holds more than the
// card's frame area, whatever the size of the screen it shows.
TEST_F(TimelineRibbonTest, TheHoverCardScalesEachFrameOnceToItsOwnSize) {
  FramePreviewCard card;
  const auto fiveK = PixelImage::filled(5120, 2880, 10, 20, 200);
  card.showFrame(fiveK, "10:00:01 AM", false);
  const QImage& first = card.preview();
  ASSERT_FALSE(first.isNull());
  const QSize area = QSize(card.width(), card.frameHeight()) * card.devicePixelRatioF();
  EXPECT_LE(first.width(), area.width());
  EXPECT_LE(first.height(), area.height());
  EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2), QColor(200, 20, 10));
  const qint64 key = first.cacheKey();

  card.showFrame(fiveK, "10:00:02 AM", false);
  EXPECT_EQ(card.preview().cacheKey(), key) << "the same frame is not scaled again";
  card.showFrame(PixelImage::filled(3840, 2160, 0, 0, 0), "10:00:03 AM", false);
  EXPECT_NE(card.preview().cacheKey(), key);
  card.showFrame(nullptr, "10:00:04 AM", true);
  EXPECT_TRUE(card.preview().isNull());
}

}  // namespace
}  // namespace orlume::app
