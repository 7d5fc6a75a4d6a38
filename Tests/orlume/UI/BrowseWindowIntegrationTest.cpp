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
#include <cctype>
#include <chrono>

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

class BrowseWindowIntegrationTest : public ::testing::Test {
 protected:
  BrowseWindowIntegrationTest() {
    application();
    seed();
  }

  // One X server and one application for the whole process: the application stays connected to
  // its display until the process ends, and the server is stopped when the process exits.
  static void application() {
    static testing::XvfbServer xvfb;
    static testing::EnvironmentVariable display("DISPLAY", xvfb.display());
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
    model_ = std::make_unique<BrowseViewModel>(std::move(services));
    auto executor = std::make_shared<QtAppExecutor>();
    timeline_ = std::make_shared<TimelineModel>(
        [this]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt); },
        executor, [](std::string_view) {}, [this] { return fixture.now; });
    frames_ = std::make_shared<FrameStore>(nullptr, executor);
    view_ = std::make_unique<BrowseView>(*model_, timeline_, frames_, nullptr, OpenDeep{}, AskAbout{});
    view_->resize(1200, 760);
    view_->show();
    ASSERT_TRUE(within(10s, [&] { return view_->windowHandle() && view_->windowHandle()->isExposed(); }));
  }

  // The window as the X server shows it; the picture is kept as `name`.png among the artefacts.
  QImage screenshot(const std::string& name) {
    within(300ms, [] { return false; });  // let the last layout settle on screen
    const QPixmap shot = view_->screen()->grabWindow(view_->winId());
    shot.save(QString::fromStdString((testing::artefactFolder("browse-window") / (name + ".png")).string()));
    return shot.toImage();
  }

  // The window as the X server shows it, recognised; the picture is kept as `name`.png among the artefacts.
  std::string screenText(const std::string& name) {
    within(300ms, [] { return false; });  // let the last layout settle on screen
    const QPixmap shot = view_->screen()->grabWindow(view_->winId());
    shot.save(QString::fromStdString((testing::artefactFolder("browse-window") / (name + ".png")).string()));
    // Twice the size: the recogniser reads the small grey detail lines far better that way.
    const QImage image = shot.toImage()
                             .scaled(shot.width() * 2, shot.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    const auto pixels = PixelImage::make(image.width(), image.height(), static_cast<size_t>(image.bytesPerLine()),
                                         std::move(bytes));
    std::string text;
    for (const OCRLine& line : ocr_.recognizeText(*pixels)) text += line.text + "\n";
    return lowered(text);
  }

  BrowseFixture fixture;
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
  std::string text = screenText("days");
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
  text = screenText("week");
  EXPECT_NE(text.find("mon 9 mar"), std::string::npos) << text;
  EXPECT_NE(text.find("19m"), std::string::npos) << text;  // Tuesday's twenty captures a minute apart

  model_->setMode(Mode::people);
  ASSERT_TRUE(within(10s, [&] { return !model_->appearances().empty(); }));
  text = screenText("entity");
  EXPECT_NE(text.find("ada lovelace"), std::string::npos) << text;
  EXPECT_NE(text.find("analytical engine"), std::string::npos) << text;

  model_->setMode(Mode::meetings);
  ASSERT_TRUE(within(10s, [&] { return model_->meetingLinesOf() == 2; }));
  text = screenText("meeting");
  EXPECT_NE(text.find("design critique"), std::string::npos) << text;
  EXPECT_NE(text.find("typography"), std::string::npos) << text;
}

TEST_F(BrowseWindowIntegrationTest, QuickMeetingSwitchesShowOnlyTheLastChosenTranscript) {
  open();
  model_->setMode(Mode::meetings);
  ASSERT_TRUE(within(10s, [&] { return model_->meetingLinesOf() == 2; }));
  for (int round = 0; round < 10; ++round) {
    view_->findChild<QPushButton*>("meeting-2")->click();
    view_->findChild<QPushButton*>("meeting-1")->click();
  }
  ASSERT_TRUE(within(10s, [&] { return model_->meetingLinesOf() == 1; }));
  within(500ms, [] { return false; });  // any overtaken read has landed by now
  ASSERT_EQ(model_->meetingLines().size(), 1u);
  EXPECT_EQ(model_->meetingLines()[0].text, "Quarterly numbers look healthy");
  const std::string text = screenText("meeting-switch");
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
  const QImage shot = screenshot("today-ribbon");
  const QPoint origin = ribbon->mapTo(view_.get(), QPoint(0, 0));
  const auto pixel = [&](double x, int y) { return shot.pixelColor(origin.x() + static_cast<int>(x), origin.y() + y); };
  const auto xOf = [&](int64_t t) {
    return RibbonLayout::x(t, timeline_->state().windowStart, timeline_->state().windowEnd, ribbon->width());
  };
  const auto same = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };
  // After 15:00 both lanes show only what lies beneath the ribbon: the colour between the lanes.
  for (double x = xOf(fixture.now) + 4; x < ribbon->width() - 2; x += 7) {
    for (int y : {2, 8, 14, 24, 30, 36}) {
      EXPECT_TRUE(same(pixel(x, y), pixel(x, 19))) << "drawn after now at x " << x << ", y " << y;
    }
  }
  // Before it: the video bar of the open chunk up to 15:00, the locked stretch in its colour.
  const QColor video = pixel(xOf(today(14, 0)), 1);
  EXPECT_GT(video.blue(), video.red() + 40) << "the chunk being written reaches now";
  EXPECT_FALSE(same(pixel(xOf(today(13, 0)), 8), pixel(xOf(today(13, 0)), 19))) << "locked stretch drawn";

  // Monday: nothing was recorded before 16:00.
  model_->setSelectedDay({2026, 3, 9});
  ASSERT_TRUE(within(10s, [&] {
    return timeline_->state().windowStart == BrowseFixture::local(2026, 3, 9) && timeline_->state().loaded;
  }));
  std::vector<std::string> legend;
  for (const auto& item : RibbonLayout::legend(timeline_->state())) legend.push_back(item.text);
  EXPECT_NE(std::find(legend.begin(), legend.end(), "nothing recorded"), legend.end());
  const QImage monday = screenshot("first-day-ribbon");
  int lines = 0, ground = 0;
  for (int64_t t = BrowseFixture::local(2026, 3, 9, 1); t < BrowseFixture::local(2026, 3, 9, 15); t += kMinute * 7) {
    const double x = RibbonLayout::x(t, timeline_->state().windowStart, timeline_->state().windowEnd, ribbon->width());
    for (int y = 3; y <= 13; ++y) {
      const QColor c = monday.pixelColor(origin.x() + static_cast<int>(x), origin.y() + y);
      EXPECT_LE(std::abs(c.red() - c.blue()), 12) << "a gap's colour before the first capture at x " << x;
      const QColor beneath = monday.pixelColor(origin.x() + static_cast<int>(x), origin.y() + 19);
      (c.lightness() < beneath.lightness() - 20 ? lines : ground) += 1;
    }
  }
  EXPECT_GT(lines, 20) << "hatched";
  EXPECT_GT(ground, 20) << "hatched, not filled";
}

}  // namespace
}  // namespace orlume::app
