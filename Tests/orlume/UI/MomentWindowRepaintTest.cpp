// What the moment window draws again while sound plays, read from the paint events its widgets
// get offscreen: a refresh that changes nothing draws nothing, the ribbon draws only where its
// playhead was and now is once the move shows, hidden spinners do not turn, and the frame view
// shows a new frame's pixels although what it shows is kept between paints.
#include "orlume/UI/MomentWindow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPointer>

#include <map>

#include "Support/WaitForCondition.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/TimelineRibbon.hpp"
#include "orlume/UI/ZoomableImageView.hpp"

namespace orlume::ui {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT = 1'772'452'800 * kSecond;

class QuietTimeline final : public app::MomentTimeline {
 public:
  void load(int64_t, std::optional<int64_t>, std::vector<Tick>, int64_t, std::function<void()> done) override { done(); }
  // One display: the bar shows its picker, which every refresh restates.
  std::vector<DisplayOption> availableDisplays() const override { return {{1, 1, "Display 1", "1600\u00D7900"}}; }
  std::vector<Span> audioSpans() const override { return {{"a", kT - 600 * kSecond, kT + 600 * kSecond}}; }
  std::vector<Utterance> utterances() const override { return {}; }
  int64_t windowStart() const override { return kT - 2700 * kSecond; }
  int64_t windowEnd() const override { return kT + 2700 * kSecond; }
  std::optional<std::string> readError() const override { return std::nullopt; }
  Availability availability(int64_t) const override { return Availability::videoFrame; }
};

class NoSound final : public app::SoundOutput {
 public:
  std::unique_ptr<app::SoundPlayback> play(const std::filesystem::path&, double, Finished) override { return nullptr; }
};

// Every paint event of a widget and its descendants, with the region it covered.
class PaintLog final : public QObject {
 public:
  explicit PaintLog(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  void clear() { regions.clear(); }
  // The widgets painted, by object name (or class name without one).
  std::vector<std::string> painted() const {
    std::vector<std::string> names;
    for (const auto& [widget, region] : regions) {
      if (!widget) continue;
      names.push_back(widget->objectName().isEmpty() ? widget->metaObject()->className()
                                                     : widget->objectName().toStdString());
    }
    return names;
  }
  std::map<QPointer<QWidget>, QRegion> regions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      regions[QPointer<QWidget>(static_cast<QWidget*>(watched))] += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// Runs the event loop until nothing has been painted for a while: the opening animations are over.
void settleQuiet(PaintLog& log) {
  int quietTurns = 0;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        log.clear();
        QApplication::processEvents();
        quietTurns = log.regions.empty() ? quietTurns + 1 : 0;
        return quietTurns >= 20;
      },
      3000ms, 10ms));
}

class MomentWindowRepaintTest : public ::testing::Test {
 protected:
  MomentWindowRepaintTest() {
    testing::qtTestApplication();
    frames.extract = [](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) {
      done(PixelImage::filled(1600, 900, 40, 80, 120));
    };
    frames.boxes = [](app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
      done({});
    };
    controller = std::make_unique<MomentWindowController>(
        MomentWindowServices{std::make_shared<QuietTimeline>(), frames, audio, executor});
  }

  MomentWindow* open() {
    app::Facet facet;
    facet.wallclock = kT;
    controller->show(app::MomentGroup({facet}, kT, kT, 0, 0), false, {}, [] {});
    testing::advanceSettling(*executor, 200);
    MomentWindow* window = controller->window();
    window->resize(1100, 740);
    window->show();
    EXPECT_TRUE(testing::waitForCondition(
        [&] {
          QApplication::processEvents();
          return window->detail()->graphicsEffect() == nullptr;
        },
        20s, 5ms));
    return window;
  }

  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<app::TimelineAudioPlayer> audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no store"); },
      .output = std::make_shared<NoSound>(),
      .executor = executor,
      .log = nullptr,
      .now = [] { return int64_t{0}; },
  });
  app::MomentFrames frames;
  std::unique_ptr<MomentWindowController> controller;
};

TEST_F(MomentWindowRepaintTest, ARefreshThatChangesNothingPaintsNothing) {
  MomentWindow* window = open();
  ASSERT_TRUE(window->detail()->model().frame());
  ASSERT_NE(window->findChild<CapsuleSegmented*>("displayPicker"), nullptr);
  PaintLog log(window);
  settleQuiet(log);

  // What every tick of the player's clock does when nothing visible moved.
  for (int i = 0; i < 3; ++i) window->detail()->refresh();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(log.painted(), std::vector<std::string>{});
}

TEST_F(MomentWindowRepaintTest, ThePlayheadRepaintsOnlyTheStripsItLeftAndEnteredOnceTheMoveShows) {
  MomentWindow* window = open();
  app::TimelineRibbon* ribbon = window->detail()->ribbon();
  PaintLog log(window);
  settleQuiet(log);
  // 90 minutes over the ribbon's width: a fifth of a second is far less than a pixel.
  const double secondsPerPixel = 5400.0 / ribbon->width();
  ASSERT_GT(secondsPerPixel, 1.0);

  ribbon->setPlayhead(ribbon->playhead() + kSecond / 5);
  QApplication::processEvents();
  EXPECT_EQ(log.painted(), std::vector<std::string>{});

  // Forty pixels on: the ribbon paints two narrow strips of itself, not its whole width.
  log.clear();
  ribbon->setPlayhead(ribbon->playhead() + static_cast<int64_t>(40 * secondsPerPixel * kSecond));
  QApplication::processEvents();
  QApplication::processEvents();
  const QRegion drawn = log.regions[QPointer<QWidget>(ribbon)];
  ASSERT_FALSE(drawn.isEmpty());
  EXPECT_EQ(drawn.rectCount(), 2);
  EXPECT_LE(drawn.boundingRect().height(), ribbon->height());
  for (const QRect& strip : drawn) EXPECT_LE(strip.width(), 16);
}

TEST_F(MomentWindowRepaintTest, OnlySpinnersThatShowTurn) {
  MomentWindow* window = open();
  ASSERT_TRUE(window->detail()->model().frame());
  const auto spinners = window->findChildren<CraftSpinner*>();
  ASSERT_GE(spinners.size(), 2);  // the frame's and the sound's, both hidden now
  for (CraftSpinner* spinner : spinners) EXPECT_EQ(spinner->isTurning(), spinner->isVisible());

  CraftSpinner alone(16);
  EXPECT_FALSE(alone.isTurning());
  alone.show();
  EXPECT_TRUE(alone.isTurning());
  alone.hide();
  EXPECT_FALSE(alone.isTurning());
}

TEST(ZoomableFrameTest, ANewFrameOfTheSameSizeShowsItsOwnPixelsAfterPartialRepaints) {
  testing::qtTestApplication();
  // A view whose frame is kept between paints, and one too large for Qt's pixmap cache.
  for (const QSize size : {QSize(400, 300), QSize(2600, 1600)}) {
    app::ZoomableImageView view;
    view.resize(size);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.show();
    const auto shown = [&](QColor colour) {
      QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
      image.fill(colour);
      view.setFrame(image, app::ZoomableImageView::ZoomMode::fit, {});
      QApplication::processEvents();
      QApplication::processEvents();
      // A small repaint over one corner, as a chip above the frame causes.
      view.viewport()->repaint(QRect(0, 0, 40, 20));
      return view.viewport()->grab().toImage();
    };
    for (const QColor colour : {QColor(128, 128, 128), QColor(200, 30, 30), QColor(30, 200, 30)}) {
      const QImage drawn = shown(colour);
      const QPoint middle = drawn.rect().center();
      EXPECT_EQ(drawn.pixelColor(middle.x(), 10), colour) << size.width() << " " << colour.name().toStdString();
      EXPECT_EQ(drawn.pixelColor(middle), colour) << size.width() << " " << colour.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace orlume::ui
