// The browse window end to end on a real X server: the view over a seeded store, with the app's
// own thread pool, event loop and reader, drawn by the xcb platform; each state is checked in
// the model the view renders and in the text our recogniser reads off a screenshot of the
// window, which is kept under artefacts/browse-window in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/UI/BrowseQtServices.hpp"
#include "orlume/UI/BrowseView.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/TimelineRibbon.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;
using testing::BrowseFixture;
using Mode = BrowseViewModel::Mode;
constexpr int64_t kMinute = 60'000'000'000;

bool within(std::chrono::milliseconds timeout, const std::function<bool()>& holds) {
  return testing::processEventsUntil(holds, timeout);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The app's executor, counting the work handed to it that has not run yet: the background reads
// and the deliveries they queue to the event loop. None left means every read issued has landed.
// Background work can be held and then run last first, so that every read but the last issued
// lands after it, as on a busy pool.
class CountingExecutor final : public AppExecutor {
 public:
  explicit CountingExecutor(std::shared_ptr<AppExecutor> inner) : inner_(std::move(inner)) {}
  void inBackground(std::function<void()> work) override {
    std::lock_guard lock(mu_);
    if (holding_) {
      held_.push_back(counted(std::move(work)));
    } else {
      inner_->inBackground(counted(std::move(work)));
    }
  }
  void onMain(std::function<void()> work) override { inner_->onMain(counted(std::move(work))); }
  // A timer's work is no read in flight; it is counted once it queues one.
  void onMainAfter(int64_t delayMs, std::function<void()> work) override { inner_->onMainAfter(delayMs, std::move(work)); }
  bool settled() const { return pending_->load() == 0; }
  void holdBackgroundWork() {
    std::lock_guard lock(mu_);
    holding_ = true;
  }
  void runHeldWorkLastFirst() {
    std::lock_guard lock(mu_);
    holding_ = false;
    inner_->inBackground([held = std::exchange(held_, {})] {
      for (auto work = held.rbegin(); work != held.rend(); ++work) (*work)();
    });
  }

 private:
  std::function<void()> counted(std::function<void()> work) {
    ++*pending_;
    return [pending = pending_, work = std::move(work)] {
      work();
      --*pending;
    };
  }
  const std::shared_ptr<AppExecutor> inner_;
  const std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
  std::mutex mu_;
  bool holding_ = false;                      // guarded by mu_
  std::vector<std::function<void()>> held_;  // guarded by mu_
};

// How long the window may take to show, and the screen to show what the model holds: long on a
// busy machine, nothing on an idle one, since the wait ends once the condition holds.
constexpr auto kShownWithin = 60s;

class BrowseWindowIntegrationTest : public ::testing::Test {
 protected:
  BrowseWindowIntegrationTest() {
    application();
    seed();
  }

  // One X server and one application for the whole process: the application stays connected to
  // its display until the process ends, and the server is stopped when the process exits.
  static testing::XvfbServer& server() {
    static testing::XvfbServer xvfb;
    return xvfb;
  }

  static void application() {
    static testing::EnvironmentVariable display("DISPLAY", server().display());
    static testing::EnvironmentVariable platform("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "orlume";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }

  void seed() {
    // Monday 9 to Wednesday 11 March 2026 in Berlin; the model's clock stands on Thursday 12.
    const int64_t tuesday = BrowseFixture::local(2026, 3, 10, 10);
    for (int i = 0; i < 20; ++i) fixture.store.moment(1 + i, tuesday + i * 60'000'000'000LL);
    fixture.store.moment(100, BrowseFixture::local(2026, 3, 11, 9));
    fixture.store.moment(101, BrowseFixture::local(2026, 3, 9, 16));
    fixture.store.segment({.id = tuesday, .ended = tuesday + 10 * kMinute, .filePath = "audio/a.m4a"});
    fixture.entity(1, "person", "Ada Lovelace", 2);
    fixture.store.ocr(1, 1, tuesday, "Analytical engine notes");
    fixture.mention(1, "ocr_observation", 1, tuesday);
    for (int i = 0; i < 2; ++i) {
      const int64_t start = BrowseFixture::local(2026, 3, 11, 14 + 2 * i);
      fixture.store.meeting({.start = start, .end = start + 30 * kMinute, .state = "candidate",
                             .title = i == 0 ? "Budget review" : "Design critique"});
      fixture.store.segment({.id = start, .ended = start + 30 * kMinute, .filePath = "audio/m.m4a"});
      fixture.said({.id = 10 + i, .segment = start, .wallclock = start + kMinute,
                    .text = i == 0 ? "Quarterly numbers look healthy" : "Typography needs more contrast"});
    }
  }

  void open() {
    BrowseViewModel::Services services = makeBrowseQtServices([this]() -> std::shared_ptr<DatabaseReader> {
      return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt);
    });
    services.now = [this] { return instantOfNanos(fixture.now); };
    executor_ = std::make_shared<CountingExecutor>(services.executor);
    services.executor = executor_;
    model_ = std::make_unique<BrowseViewModel>(std::move(services));
    auto executor = std::make_shared<QtAppExecutor>();
    timeline_ = std::make_shared<TimelineModel>(
        [this]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt); },
        executor, [](std::string_view) {}, [this] { return fixture.now; });
    frames_ = std::make_shared<FrameStore>(nullptr, executor);
    view_ = std::make_unique<BrowseView>(*model_, timeline_, frames_, nullptr, OpenDeep{}, AskAbout{});
    view_->resize(1200, 760);
    view_->show();
    const auto exposed = [&] { return view_->windowHandle() && view_->windowHandle()->isExposed(); };
    // A map request the window manager never answers leaves the window unmapped for good, and
    // Qt does not ask again; once, in a run under heavy load, the window never showed. Asking
    // a second time tells such a loss from a window that cannot show, and says what was seen.
    if (!within(kShownWithin / 3, exposed)) {
      std::cerr << "the window had not shown after " << (kShownWithin / 3).count() << " s (visible: "
                << view_->isVisible() << ", window manager running: " << server().windowManagerRunning()
                << "); showing it again\n";
      view_->hide();
      view_->show();
    }
    ASSERT_TRUE(within(kShownWithin, exposed)) << "the window did not show";
  }

  // The window as the X server shows it, once `shows` holds of it (or the deadline passed: the
  // last picture); the picture is kept as `name`.png among the artefacts.
  QImage screenshot(const std::string& name, const std::function<bool(const QImage&)>& shows) {
    QImage image;
    within(kShownWithin, [&] {
      image = view_->screen()->grabWindow(view_->winId()).toImage();
      return shows(image);
    });
    image.save(QString::fromStdString((testing::artefactFolder("browse-window") / (name + ".png")).string()));
    return image;
  }

  // The window as the X server shows it, recognised, once the text holds every one of `expected`
  // (or the deadline passed: the last reading); the picture is kept as `name`.png among the
  // artefacts.
  std::string screenText(const std::string& name, const std::vector<std::string>& expected) {
    std::string text;
    screenshot(name, [&](const QImage& shot) {
      text = recognised(shot);
      return std::all_of(expected.begin(), expected.end(),
                         [&](const std::string& words) { return text.find(words) != std::string::npos; });
    });
    return text;
  }

  std::string recognised(const QImage& shot) {
    // Twice the size: the recogniser reads the small grey detail lines far better that way.
    const QImage image = shot.scaled(shot.width() * 2, shot.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    const auto pixels = PixelImage::make(image.width(), image.height(), static_cast<size_t>(image.bytesPerLine()),
                                         std::move(bytes));
    std::string text;
    for (const OCRLine& line : ocr_.recognizeText(*pixels)) text += line.text + "\n";
    return lowered(text);
  }

  BrowseFixture fixture;
  std::shared_ptr<CountingExecutor> executor_;
  std::unique_ptr<BrowseViewModel> model_;
  std::shared_ptr<TimelineModel> timeline_;
  std::shared_ptr<FrameStore> frames_;
  std::unique_ptr<BrowseView> view_;
  TesseractOCREngine ocr_;
};

TEST_F(BrowseWindowIntegrationTest, EverySurfaceShowsTheSeededHistory) {
  open();
  ASSERT_TRUE(within(10s, [&] { return model_->loadedDays() && model_->summaries().size() == 3; }));
  EXPECT_EQ(model_->daysWithData(), (std::vector<DayKey>{{2026, 3, 11}, {2026, 3, 10}, {2026, 3, 9}}));
  std::string text = screenText("days", {"2 conversations", "wed 11 mar", "mon 9 mar"});
  EXPECT_NE(text.find("2 conversations"), std::string::npos) << text;
  EXPECT_NE(text.find("wed 11 mar"), std::string::npos) << text;
  EXPECT_LT(text.find("wed 11 mar"), text.find("mon 9 mar")) << text;

  model_->setSelectedDay({2026, 3, 10});
  model_->setMode(Mode::week);
  ASSERT_TRUE(within(10s, [&] { return model_->weekDensity().size() == 7; }));
  const DayDensity& tuesday = model_->weekDensity()[1];
  EXPECT_EQ(tuesday.captured.size(), 1u);
  EXPECT_FALSE(tuesday.audio.empty());
  EXPECT_GE(tuesday.gaps.size(), 2u);
  text = screenText("week", {"mon 9 mar", "19m"});
  EXPECT_NE(text.find("mon 9 mar"), std::string::npos) << text;
  EXPECT_NE(text.find("19m"), std::string::npos) << text;  // Tuesday's twenty captures a minute apart

  model_->setMode(Mode::people);
  ASSERT_TRUE(within(10s, [&] { return !model_->appearances().empty(); }));
  text = screenText("entity", {"ada lovelace", "analytical engine"});
  EXPECT_NE(text.find("ada lovelace"), std::string::npos) << text;
  EXPECT_NE(text.find("analytical engine"), std::string::npos) << text;

  model_->setMode(Mode::meetings);
  ASSERT_TRUE(within(10s, [&] { return model_->meetingLinesOf() == 2; }));
  text = screenText("meeting", {"design critique", "typography"});
  EXPECT_NE(text.find("design critique"), std::string::npos) << text;
  EXPECT_NE(text.find("typography"), std::string::npos) << text;
}

TEST_F(BrowseWindowIntegrationTest, QuickMeetingSwitchesShowOnlyTheLastChosenTranscript) {
  open();
  model_->setMode(Mode::meetings);
  ASSERT_TRUE(within(10s, [&] { return executor_->settled() && model_->meetingLinesOf() == 2; }));
  executor_->holdBackgroundWork();
  for (int round = 0; round < 10; ++round) {
    view_->findChild<QPushButton*>("meeting-2")->click();
    view_->findChild<QPushButton*>("meeting-1")->click();
  }
  // The last chosen meeting's read lands first, the overtaken ones after it; then every read the
  // switches issued has landed.
  executor_->runHeldWorkLastFirst();
  ASSERT_TRUE(within(kShownWithin, [&] { return executor_->settled() && model_->meetingLinesOf() == 1; }))
      << "the transcript shown is meeting " << model_->meetingLinesOf().value_or(-1) << "'s, meeting "
      << (model_->selectedMeeting() ? model_->selectedMeeting()->id : -1) << " chosen";
  ASSERT_EQ(model_->meetingLines().size(), 1u);
  EXPECT_EQ(model_->meetingLines()[0].text, "Quarterly numbers look healthy");
  const std::string text = screenText("meeting-switch", {"quarterly"});
  EXPECT_NE(text.find("quarterly"), std::string::npos) << text;
  EXPECT_EQ(text.find("typography"), std::string::npos) << text;
}

// Today, read at 15:00 on the model's clock: captures from 9:00 to 11:00 (the chunk still being
// written) and the screen locked since, and the day's first record on Monday at 16:00. On screen
// the day pane's lanes stop at 15:00 with nothing drawn after it; Monday's hours before its first
// capture are hatched as "nothing recorded", a name the legend lists, with no gap colour in them.
TEST_F(BrowseWindowIntegrationTest, TodaysRibbonEndsAtNowAndTheTimeBeforeTheFirstCaptureIsNamed) {
  const auto today = [](int hour, int minute) { return BrowseFixture::local(2026, 3, 12, hour, minute); };
  for (int i = 0; i <= 120; ++i) fixture.store.moment(1000 + i, today(9, 0) + i * kMinute);
  fixture.store.videoChunk(today(9, 0), std::nullopt);
  fixture.store.event(today(11, 0) + 2'000'000'000, "screen_locked");
  open();
  auto* pane = static_cast<DayPane*>(view_->findChild<QWidget*>("day-pane"));
  ASSERT_TRUE(within(10s, [&] {
    return timeline_->state().loaded && timeline_->state().windowStart == BrowseFixture::local(2026, 3, 12) &&
           pane->playhead().has_value();
  }));
  ASSERT_EQ(timeline_->state().until, fixture.now);

  TimelineRibbon* ribbon = pane->ribbon();
  const QPoint origin = ribbon->mapTo(view_.get(), QPoint(0, 0));
  const auto at = [&](const QImage& image, double x, int y) {
    return image.pixelColor(origin.x() + static_cast<int>(x), origin.y() + y);
  };
  const auto xOf = [&](int64_t t) {
    return RibbonLayout::x(t, timeline_->state().windowStart, timeline_->state().windowEnd, ribbon->width());
  };
  const auto same = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };
  // After 15:00 both lanes show only what lies beneath the ribbon (the colour between the
  // lanes); before it, the video bar of the open chunk up to 15:00 and the locked stretch in its
  // colour. What the picture shows otherwise, in words.
  const auto todaysFaults = [&](const QImage& image) {
    std::vector<std::string> faults;
    for (double x = xOf(fixture.now) + 4; x < ribbon->width() - 2; x += 7) {
      for (int y : {2, 8, 14, 24, 30, 36}) {
        if (!same(at(image, x, y), at(image, x, 19))) {
          faults.push_back("drawn after now at x " + std::to_string(x) + ", y " + std::to_string(y));
        }
      }
    }
    const QColor video = at(image, xOf(today(14, 0)), 1);
    if (video.blue() <= video.red() + 40) faults.push_back("the chunk being written does not reach now");
    if (same(at(image, xOf(today(13, 0)), 8), at(image, xOf(today(13, 0)), 19))) faults.push_back("no locked stretch");
    return faults;
  };
  const QImage shot = screenshot("today-ribbon", [&](const QImage& image) { return todaysFaults(image).empty(); });
  for (const std::string& fault : todaysFaults(shot)) ADD_FAILURE() << fault;

  // Monday: nothing was recorded before 16:00.
  model_->setSelectedDay({2026, 3, 9});
  ASSERT_TRUE(within(10s, [&] {
    return timeline_->state().windowStart == BrowseFixture::local(2026, 3, 9) && timeline_->state().loaded;
  }));
  std::vector<std::string> legend;
  for (const auto& item : RibbonLayout::legend(timeline_->state())) legend.push_back(item.text);
  EXPECT_NE(std::find(legend.begin(), legend.end(), "nothing recorded"), legend.end());
  // The lane before the first capture is hatched in no gap's colour: some points darker than
  // beneath the ribbon (a hatch line), some not.
  const auto mondaysFaults = [&](const QImage& image) {
    std::vector<std::string> faults;
    int lines = 0, ground = 0;
    for (int64_t t = BrowseFixture::local(2026, 3, 9, 1); t < BrowseFixture::local(2026, 3, 9, 15); t += kMinute * 7) {
      const double x = xOf(t);
      for (int y = 3; y <= 13; ++y) {
        const QColor c = at(image, x, y);
        if (std::abs(c.red() - c.blue()) > 12) {
          faults.push_back("a gap's colour before the first capture at x " + std::to_string(x));
        }
        (c.lightness() < at(image, x, 19).lightness() - 20 ? lines : ground) += 1;
      }
    }
    if (lines <= 20) faults.push_back("not hatched: " + std::to_string(lines) + " points of hatch lines");
    if (ground <= 20) faults.push_back("filled, not hatched: " + std::to_string(ground) + " points between the lines");
    return faults;
  };
  const QImage monday = screenshot("first-day-ribbon", [&](const QImage& image) { return mondaysFaults(image).empty(); });
  for (const std::string& fault : mondaysFaults(monday)) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace orlume::app
