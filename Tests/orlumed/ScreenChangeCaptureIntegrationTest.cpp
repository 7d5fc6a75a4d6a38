// The daemon's capture engine, as the daemon builds it, on Xvfb with openbox: text that changes
// inside one window (typed, a page replaced, a line appended in a small window) reaches the
// full-text index within one content-probe interval, while a blinking cursor alone or a panel
// clock's ticking seconds alone make no new moment. Each test runs the engine's own loop against
// a fresh database (media withheld: no sound server is needed, and video is not what is looked
// at).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/DisplayVariable.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/TextStandsStill.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"
#include "orlumed/CaptureWiring.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;
using testing::TerminalWindow;

const std::string kNotes =
    "Quarterly notes for the harbor project, reviewed on Monday.\n"
    "The lantern budget moves to the third quarter after the survey.\n"
    "Saffron and timber orders wait for the supplier to confirm.\n";

// One probe interval, the wait between two cycles, and the reading of what changed (the machine
// may be busy with other work).
std::chrono::milliseconds withinOneProbe() {
  const CaptureEngine::Config& config = CaptureEngine::Config::defaults();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::nanoseconds(config.contentProbeIntervalNanos) + config.pollInterval + 10s);
}

class ScreenChangeCaptureIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::XvfbServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    display_ = std::make_unique<testing::DisplayVariable>(server_->display());
    // The user is present: capture skips a screen whose user has been idle 90 s.
    server_->run({"xdotool", "mousemove", "--sync", "3", "3"});
    pool_ = OrlumeStore::openWriter(folder_ / "orlume.sqlite", std::nullopt);
  }

  void TearDown() override {
    if (engine_) engine_->stop();
  }

  // Starts the engine as the daemon makes it.
  void startEngine() {
    MediaPolicy withheld;
    withheld.reason = "not needed here";
    engine_ = makeCaptureEngine(pool_, withheld, [this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_ += std::string(line) + "\n";
    });
    engine_->start();
  }

  // Starts the engine and waits for its first capture to be read.
  void startCapture() {
    startEngine();
    ASSERT_TRUE(testing::waitForCondition([&] { return count("ocr_observation") >= 1; }, 60s, 200ms)) << log();
  }

  int64_t count(const std::string& table) {
    return pool_->read([&](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT count(*) FROM " + table); })
        .value_or(0);
  }

  bool indexed(const std::string& word) {
    return pool_
               ->read([&](DatabaseConnection& db) {
                 return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", "\"" + word + "\"");
               })
               .value_or(0) > 0;
  }

  // Whether `word` becomes searchable within one probe interval of now.
  bool searchableWithinOneProbe(const std::string& word) {
    return testing::waitForCondition([&] { return indexed(word); }, withinOneProbe(), 200ms);
  }

  // Runs the engine for `span` and says whether it made a moment beyond the first; meanwhile
  // counts how often the screen itself changed, so that a quiet screen cannot pass for one.
  bool newMomentWithin(std::chrono::seconds span, int& screenChanges) {
    ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server_->display()});
    std::shared_ptr<const PixelImage> previous;
    screenChanges = 0;
    const int64_t before = count("moment");
    return testing::waitForCondition(
        [&] {
          auto current = grabber.grab(ContextProvider::mainDisplayID).image;
          if (previous && !std::ranges::equal(previous->bytes(), current->bytes())) ++screenChanges;
          previous = std::move(current);
          return count("moment") > before;
        },
        span, 250ms);
  }

  std::string texts() {
    return pool_
        ->read([&](DatabaseConnection& db) {
          std::string all;
          db.forEach("SELECT text FROM ocr_observation ORDER BY id",
                     [&](const Statement& row) { all += "---\n" + row.get<std::string>(0) + "\n"; });
          return all;
        });
  }

  std::string log() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  static testing::XvfbServer* server_;
  std::unique_ptr<testing::DisplayVariable> display_;
  testing::TemporaryDirectory folder_;
  std::shared_ptr<DatabasePool> pool_;
  std::shared_ptr<CaptureEngine> engine_;
  std::mutex logMu_;
  std::string log_;  // guarded by logMu_
};

testing::XvfbServer* ScreenChangeCaptureIntegrationTest::server_ = nullptr;

TEST_F(ScreenChangeCaptureIntegrationTest, WordsTypedIntoAnEditorWindowBecomeSearchable) {
  TerminalWindow editor(*server_, {.columns = 90, .rows = 30, .title = "notes.txt", .cursorShown = true});
  editor.write(kNotes);
  startCapture();
  editor.type("Remember the cormorant survey on Thursday");
  EXPECT_TRUE(searchableWithinOneProbe("cormorant")) << log();
}

TEST_F(ScreenChangeCaptureIntegrationTest, APageReplacedInsideOneWindowBecomesSearchable) {
  TerminalWindow reader(*server_, {.columns = 90, .rows = 30, .title = "report.txt"});
  reader.showPage(kNotes);
  startCapture();
  for (const std::string word : {"tamarind", "periwinkle"}) {
    reader.showPage("Chapter notes about the " + word + " shipment and its invoices.\n"
                    "The meadow survey moved to the second week of the month.\n"
                    "Walnut and velvet samples arrive with the next delivery.\n");
    EXPECT_TRUE(searchableWithinOneProbe(word)) << log();
  }
}

TEST_F(ScreenChangeCaptureIntegrationTest, ALineAppendedInASmallWindowBecomesSearchable) {
  TerminalWindow small(*server_, {.columns = 44, .rows = 12, .title = "log"});
  small.write("build started\ncompiling sources\n");
  startCapture();
  small.write("linking the gooseberry target\n");
  EXPECT_TRUE(searchableWithinOneProbe("gooseberry")) << log();
  small.write("saxophone tests passed\n");
  EXPECT_TRUE(searchableWithinOneProbe("saxophone")) << log();
}

// A word of four letters at the prompt of a terminal full of lines that repeat one another: the
// thumbnail cannot tell the screens apart and the change is narrower than a line of words.
TEST_F(ScreenChangeCaptureIntegrationTest, AShortWordTypedIntoAFullTerminalIsStoredWithinOneProbe) {
  TerminalWindow shell(*server_, {.columns = 80, .rows = 24, .title = "shell"});
  std::string full;
  for (int line = 0; line < 23; ++line) full += line % 2 == 0 ? "$ make\n" : "make: Nothing to be done.\n";
  shell.write(full + "$ ");
  ASSERT_TRUE(testing::textStandsStill(server_->display(), 20s));
  startCapture();
  shell.type("wren");
  EXPECT_TRUE(searchableWithinOneProbe("wren")) << log() << texts();
}

TEST_F(ScreenChangeCaptureIntegrationTest, ABlinkingCursorAloneMakesNoNewMoment) {
  TerminalWindow editor(*server_,
                        {.columns = 90, .rows = 30, .title = "notes.txt", .cursorShown = true, .cursorBlinks = true});
  editor.write(kNotes);
  ASSERT_TRUE(testing::textStandsStill(server_->display(), 20s));
  startCapture();
  int screenChanges = 0;
  EXPECT_FALSE(newMomentWithin(30s, screenChanges)) << log();
  EXPECT_GT(screenChanges, 5) << "the cursor did not blink";
}

// The seconds of a panel clock: one or two small digits at a time. (A new minute or hour is text
// that changed, and is stored.)
TEST_F(ScreenChangeCaptureIntegrationTest, ATickingPanelClockAloneMakesNoNewMoment) {
  testing::ChildProcess clock(testing::ChildProcess::Options{
      .arguments = {"xclock", "-digital", "-strftime", "%S", "-update", "1", "-face", "DejaVu Sans:size=10", "-geometry",
                    "+1600+0"},
      .environment = server_->environment()});
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return server_->run({"xdotool", "search", "--onlyvisible", "--class", "XClock"}) == 0; }, 20s, 200ms));
  TerminalWindow editor(*server_, {.columns = 90, .rows = 30, .title = "notes.txt"});
  editor.write(kNotes);
  ASSERT_TRUE(testing::textStandsStill(server_->display(), 20s));
  startCapture();
  int screenChanges = 0;
  EXPECT_FALSE(newMomentWithin(30s, screenChanges)) << log();
  EXPECT_GT(screenChanges, 10) << "the clock did not tick";
}

// A stop while the engine reads a picture of fine ink ends that reading itself, rather than
// waiting for its time bound: the frame's job is left to do, its error naming the stop.
TEST_F(ScreenChangeCaptureIntegrationTest, AStopEndsTheReadingOfAPictureOfFineInkInProgress) {
  testing::X11TestWindow picture({.display = server_->display(), .x = 40, .y = 40, .width = 800, .height = 600,
                                  .title = "Automaton", .picture = testing::denseInkPicture(800, 600)});
  ASSERT_TRUE(testing::waitForCondition([&] { return picture.isViewable(); }, 10s));
  startEngine();
  // The first frame's moment is written before its reading, which the picture holds for seconds.
  ASSERT_TRUE(testing::waitForCondition([&] { return count("moment") >= 1; }, 60s, 50ms)) << log();
  engine_->stop();
  const int64_t cutByTheStop =
      pool_
          ->read([](DatabaseConnection& db) {
            return db.scalar<int64_t>(
                "SELECT count(*) FROM job WHERE type = 'ocr' AND state != 'done' AND "
                "last_error LIKE '% region cut off after % s of work by a stop'");
          })
          .value_or(0);
  EXPECT_EQ(cutByTheStop, 1) << log();
}

}  // namespace
}  // namespace orlume::daemon
