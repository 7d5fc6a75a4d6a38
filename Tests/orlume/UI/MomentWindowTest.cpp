// The moment window drawn offscreen over scripted data: the frame fills the view with the
// term boxes faded in over it, the ribbon spans the window and scrubs the playhead, the
// caption names the line being heard, the drawer slides in and out, the control bar reflects
// the player and the window's own full-screen state, a narrower clock leaves nothing of the
// wider one on screen, and closing tells the opener once.
#include "orlume/UI/MomentWindow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>

#include "Support/FakeClock.hpp"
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

class ScriptedTimeline final : public app::MomentTimeline {
 public:
  void load(int64_t, std::optional<int64_t>, std::vector<Tick>, int64_t, std::function<void()> done) override { done(); }
  std::vector<DisplayOption> availableDisplays() const override { return displays; }
  std::vector<Span> audioSpans() const override { return sound; }
  std::vector<Utterance> utterances() const override { return lines; }
  int64_t windowStart() const override { return centre - 2700 * kSecond; }
  int64_t windowEnd() const override { return centre + 2700 * kSecond; }
  std::optional<std::string> readError() const override { return std::nullopt; }
  Availability availability(int64_t) const override { return Availability::notCaptured; }

  std::vector<Utterance> lines;
  std::vector<DisplayOption> displays;
  std::vector<Span> sound;
  int64_t centre = kT;  // the moment the 90-minute window is around
};

class NoSound final : public app::SoundOutput {
 public:
  std::unique_ptr<app::SoundPlayback> play(const std::filesystem::path&, double, Finished) override { return nullptr; }
};

// Runs the event loop until `holds`, or fails after twenty seconds.
template <class Predicate>
bool settle(Predicate&& holds) {
  return testing::waitForCondition(
      [&] {
        QApplication::processEvents();
        return holds();
      },
      20s, 5ms);
}

class MomentWindowTest : public ::testing::Test {
 protected:
  MomentWindowTest() {
    testing::qtTestApplication();
    frames.extract = [](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) {
      done(PixelImage::filled(400, 200, 255, 255, 255));  // a white frame
    };
    // One box over the right half of the upper half.
    frames.boxes = [](app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
      done({NormalizedRect{0.5, 0.5, 0.5, 0.5}});
    };
  }

  MomentWindow* open(std::vector<std::string> terms, std::function<void()> onDismiss = [] {}) {
    app::Facet facet;
    facet.wallclock = timeline->centre;
    controller->show(app::MomentGroup({facet}, timeline->centre, timeline->centre, 0, 0), false, std::move(terms),
                     std::move(onDismiss));
    testing::advanceSettling(*executor, 200);
    MomentWindow* window = controller->window();
    window->resize(1100, 740);
    window->show();
    // The view opens out of a blur; once in focus the effect is gone.
    EXPECT_TRUE(settle([&] { return window->detail()->graphicsEffect() == nullptr; }));
    return window;
  }

  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  testing::FakeClock clock;
  std::shared_ptr<app::TimelineAudioPlayer> audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no store"); },
      .output = std::make_shared<NoSound>(),
      .executor = executor,
      .log = nullptr,
      .now = clock.function(),
  });
  app::MomentFrames frames;
  std::shared_ptr<ScriptedTimeline> timeline = std::make_shared<ScriptedTimeline>();
  std::unique_ptr<MomentWindowController> controller;

  void makeController() {
    controller = std::make_unique<MomentWindowController>(MomentWindowServices{timeline, frames, audio, executor});
  }
};

TEST_F(MomentWindowTest, TheFrameShowsItsTermBoxesAndClosingTellsTheOpenerOnce) {
  makeController();
  int dismissed = 0;
  MomentWindow* window = open({"invoice"}, [&] { ++dismissed; });
  auto& model = window->detail()->model();
  ASSERT_TRUE(model.frame());
  ASSERT_EQ(model.highlightBoxes().size(), 1u);
  EXPECT_EQ(window->findChild<QPushButton*>("fullScreenButton")->text().trimmed(), QStringLiteral("Full Screen"));
  EXPECT_FALSE(window->findChild<QPushButton*>("fullScreenButton")->icon().isNull());
  EXPECT_EQ(window->findChild<QPushButton*>("soundButton")->toolTip(),
            "No playable audio at this point (aged out or not recorded)");
  EXPECT_FALSE(window->findChild<QPushButton*>("transcriptButton")->isVisibleTo(window));

  app::ZoomableImageView* image = window->detail()->imageView();
  ASSERT_TRUE(settle([&] { return image->highlightOpacity() == 1.0; }));
  const QImage drawn = image->grab().toImage();
  // The frame is fitted at the centre: white outside the box, tinted by the accent inside it.
  const QRect area = drawn.rect();
  const QColor plain = drawn.pixelColor(area.center().x() - area.width() / 8, area.center().y() + area.height() / 8);
  const QColor boxed = drawn.pixelColor(area.center().x() + area.width() / 8, area.center().y() - area.height() / 8);
  EXPECT_EQ(plain, QColor(Qt::white));
  EXPECT_NE(boxed, QColor(Qt::white));

  window->close();
  window->close();
  EXPECT_EQ(dismissed, 1);
}

TEST_F(MomentWindowTest, TheRibbonSpansTheWindowAndAPressScrubsThePlayhead) {
  makeController();
  MomentWindow* window = open({});
  MomentDetailView* detail = window->detail();
  app::TimelineRibbon* ribbon = detail->ribbon();
  EXPECT_EQ(ribbon->playhead(), kT);
  // A press at a quarter of the lanes: a quarter into the 90-minute window.
  const QPointF quarter(ribbon->width() / 4.0, 8);
  QMouseEvent press(QEvent::MouseButtonPress, quarter, ribbon->mapToGlobal(quarter), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(ribbon, &press);
  const int64_t expected = kT - 2700 * kSecond + 5400 * kSecond / 4;
  EXPECT_NEAR(static_cast<double>(detail->model().playhead()), static_cast<double>(expected), 6.0 * kSecond);
  EXPECT_EQ(ribbon->playhead(), detail->model().playhead());
  window->close();
}

// The window as it was last put on screen, piece by piece, not a fresh drawing of it: the
// offscreen platform reads its window back from what was painted into it.
QImage onScreen(QWidget* window) {
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int brightPixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += qGray(image.pixel(x, y)) > 140;
  }
  return count;
}

TEST_F(MomentWindowTest, AScrubToAShorterTimeLeavesNothingOfTheLongerOneBesideTheClock) {
  // 10:00:00 AM, and a quarter into its window 9:37:30 AM: one digit narrower.
  timeline->centre = kT - 7200 * kSecond;
  // A dark frame of the window's proportions, so that it lies under the clock chip as well.
  frames.extract = [](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) {
    done(PixelImage::filled(1100, 740, 50, 50, 60));
  };
  makeController();
  MomentWindow* window = open({});
  MomentDetailView* detail = window->detail();
  auto* clock = detail->findChild<QLabel*>("momentClock");
  ASSERT_NE(clock, nullptr);
  ASSERT_TRUE(clock->text().endsWith("10:00:00 AM")) << clock->text().toStdString();
  const auto inWindow = [&] { return QRect(clock->mapTo(window, QPoint(0, 0)), clock->size()); };
  const QRect wide = inWindow();
  ASSERT_TRUE(settle([&] { return brightPixels(onScreen(window), wide) > 0; }));

  // A drag from the playhead back to a quarter of the lanes, as a hand scrubs.
  app::TimelineRibbon* ribbon = detail->ribbon();
  const auto at = [&](double share) { return QPointF(ribbon->width() * share, 8); };
  QMouseEvent press(QEvent::MouseButtonPress, at(0.5), ribbon->mapToGlobal(at(0.5)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(ribbon, &press);
  for (int step = 1; step <= 40; ++step) {
    const QPointF point = at(0.5 - step / 160.0);
    QMouseEvent move(QEvent::MouseMove, point, ribbon->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ribbon, &move);
    QApplication::processEvents();
  }
  const QPointF quarter = at(0.25);
  QMouseEvent release(QEvent::MouseButtonRelease, quarter, ribbon->mapToGlobal(quarter), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(ribbon, &release);
  ASSERT_TRUE(settle([&] { return clock->text().endsWith("9:37:30 AM"); })) << clock->text().toStdString();
  const QRect narrow = inWindow();
  ASSERT_LT(narrow.right(), wide.right());
  // What the wide label covered right of the narrow one shows the dark frame again,
  // nothing of the old label's last letters: its text was white, the chip's edge is faint.
  const QRect uncovered(narrow.right() + 1, wide.top(), wide.right() - narrow.right(), wide.height());
  EXPECT_TRUE(settle([&] {
    const QImage shown = onScreen(window);
    return brightPixels(shown, narrow) > 0 && brightPixels(shown, uncovered) == 0;
  })) << brightPixels(onScreen(window), uncovered) << " bright pixels left where the longer time was";
  window->close();
}

TEST_F(MomentWindowTest, TheCaptionNamesTheLineBeingHeardAndTheDrawerSlidesInAndOut) {
  for (int i = 0; i < 60; ++i) {
    timeline->lines.push_back(app::MomentTimeline::Utterance{
        .id = 100 + i, .t = kT - 600 * kSecond + i * 10 * kSecond, .text = "line " + std::to_string(i), .isMic = i % 2 == 0,
        .speakerName = std::nullopt,
        .who = i % 2 == 0 ? "You" : "Them"});
  }
  makeController();
  MomentWindow* window = open({});
  MomentDetailView* detail = window->detail();
  // The last line started 10 s before the playhead: it is still the one being heard.
  ASSERT_TRUE(detail->model().currentUtterance());
  EXPECT_EQ(detail->model().currentUtterance()->id, 159);
  auto* caption = detail->findChild<QFrame*>("momentCaption");
  ASSERT_TRUE(settle([&] { return caption->isVisible(); }));
  EXPECT_EQ(detail->findChild<QLabel*>("captionWho")->text(), "Them");
  EXPECT_EQ(detail->findChild<QLabel*>("captionText")->text(), "line 59");

  auto* transcript = detail->findChild<QPushButton*>("transcriptButton");
  ASSERT_TRUE(transcript->isVisibleTo(window));
  transcript->click();
  ASSERT_TRUE(settle([&] { return detail->drawer()->isVisible() && detail->drawer()->x() == detail->drawerRestX(); }));
  // The current row, the last, is scrolled into view.
  QScrollBar* scroll = detail->drawerScroll()->verticalScrollBar();
  ASSERT_TRUE(settle([&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); }));
  int current = 0;
  for (QWidget* row : detail->drawer()->findChildren<QWidget*>("transcriptRow")) current += row->property("current").toBool();
  EXPECT_EQ(current, 1);

  transcript->click();
  EXPECT_TRUE(settle([&] { return detail->drawer()->isHidden(); }));
  window->close();
}

TEST_F(MomentWindowTest, ALongTranscriptDrawerBuildsItsRowsAsTheyScrollIntoView) {
  constexpr int kLines = 400;
  for (int i = 0; i < kLines; ++i) {
    timeline->lines.push_back(app::MomentTimeline::Utterance{
        .id = 1000 + i, .t = kT - 5 * kSecond + i * 7 * kSecond, .text = "line " + std::to_string(i), .isMic = false,
        .speakerName = std::nullopt, .who = "Them"});
  }
  makeController();
  MomentWindow* window = open({});
  MomentDetailView* detail = window->detail();
  ASSERT_TRUE(detail->model().currentUtterance());
  EXPECT_EQ(detail->model().currentUtterance()->id, 1000);
  detail->findChild<QPushButton*>("transcriptButton")->click();
  ASSERT_TRUE(settle([&] { return detail->drawer()->isVisible() && detail->drawer()->x() == detail->drawerRestX(); }));
  EXPECT_GT(detail->drawerRowsBuilt(), 0u);
  EXPECT_LT(detail->drawerRowsBuilt(), static_cast<size_t>(kLines));
  QScrollBar* scroll = detail->drawerScroll()->verticalScrollBar();
  // Each scroll to the end brings the next batch once the rows built so far are laid out.
  EXPECT_TRUE(settle([&] {
    scroll->setValue(scroll->maximum());
    return detail->drawerRowsBuilt() == static_cast<size_t>(kLines);
  }));
  window->close();
}

TEST_F(MomentWindowTest, TheDisplayPickerFetchesTheChosenDisplayAndShowsItsSize) {
  timeline->displays = {{.id = 1, .displayId = 1, .label = "Built-in", .detail = "1280\u00D71024"},
                        {.id = 2, .displayId = 2, .label = "HDMI-1", .detail = ""}};
  std::vector<std::optional<int64_t>> fetched;
  frames.extract = [&](std::optional<int64_t> display, int64_t, std::function<void(app::FrameImage)> done) {
    fetched.push_back(display);
    done(PixelImage::filled(40, 20, 255, 255, 255));
  };
  makeController();
  MomentWindow* window = open({});
  auto* picker = window->findChild<CapsuleSegmented*>("displayPicker");
  ASSERT_NE(picker, nullptr);
  auto* detail = window->findChild<QLabel*>("displayDetail");
  // The moment's facet names no display: the first option's display is taken.
  EXPECT_EQ(picker->selection().toLongLong(), 1);
  EXPECT_EQ(detail->text(), QStringLiteral("1280\u00D71024"));
  picker->tap(1);
  testing::advanceSettling(*executor, 10);
  EXPECT_EQ(window->detail()->model().activeDisplay(), 2);
  EXPECT_EQ(fetched.back(), 2);
  // A display without a known size shows none.
  EXPECT_FALSE(detail->isVisibleTo(window));
  window->close();
}

TEST_F(MomentWindowTest, APlaybackErrorLeavesTheButtonsAndThePickerInPlaceAndReadsWhole) {
  timeline->displays = {{.id = 1, .displayId = 1, .label = "Built-in", .detail = "1280\u00D71024"},
                        {.id = 2, .displayId = 2, .label = "HDMI-1", .detail = ""}};
  timeline->sound = {{"s", kT - 600 * kSecond, kT + 600 * kSecond}};
  makeController();
  MomentWindow* window = open({});
  auto* bar = window->findChild<QWidget*>("controlBar");
  auto* play = window->findChild<QPushButton*>("playButton");
  auto* sound = window->findChild<QPushButton*>("soundButton");
  auto* picker = window->findChild<QWidget*>("displayGroup");
  auto* error = window->findChild<QLabel*>("soundError");
  ASSERT_TRUE(bar && play && sound && picker && error);
  const auto places = [&] {
    return std::vector<QPoint>{play->mapTo(window, QPoint(0, 0)), sound->mapTo(window, QPoint(0, 0)),
                               picker->mapTo(window, QPoint(0, 0))};
  };
  const std::vector<QPoint> before = places();
  EXPECT_FALSE(error->isVisibleTo(window));

  // Recorded sound at the playhead, but no store to play it from: playing (sound is on) fails
  // with a reason.
  play->click();
  testing::advanceSettling(*executor, 20);
  ASSERT_TRUE(settle([&] { return error->isVisibleTo(window); }));
  ASSERT_FALSE(error->text().isEmpty());
  EXPECT_TRUE(settle([&] { return places() == before; })) << "the controls moved when the error appeared";
  // The reason has all the height its lines need inside the bar.
  EXPECT_GE(error->height(), error->heightForWidth(error->width()));
  EXPECT_TRUE(bar->rect().contains(error->geometry()));
  window->close();
}

TEST_F(MomentWindowTest, TheMessageOverAGapReadsWholeAtEverySize) {
  frames.extract = [](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) { done(nullptr); };
  makeController();
  MomentWindow* window = open({});
  auto* message = window->findChild<QLabel*>("frameMessage");
  ASSERT_NE(message, nullptr);
  ASSERT_TRUE(settle([&] { return message->isVisibleTo(window) && !message->text().isEmpty(); }));
  EXPECT_EQ(message->text().toStdString(), "No capture here \u2014 a gap, not a recording.");
  for (const QSize size : {QSize(1100, 740), QSize(1920, 1080), QSize(520, 420)}) {
    window->resize(size);
    for (int round = 0; round < 10; ++round) QApplication::processEvents();
    // Every line of the text has its height, whatever width the label was given.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << size.width();
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(QStringLiteral("a gap, not a recording.")) / 2)
        << size.width();
  }
  window->close();
}

}  // namespace
}  // namespace orlume::ui
