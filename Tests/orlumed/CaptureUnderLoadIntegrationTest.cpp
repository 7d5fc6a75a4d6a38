// The daemon's capture engine, as the daemon builds it, on Xvfb, on a machine kept busy by other
// programs (three per processor, at ordinary priority: a build, a video call, a game): a page of
// words a terminal shows when capture starts and that then stands still, and words shown after
// `clear`, are every one found in the full-text index. And a picture of fine ink left in view beside
// a terminal costs one reading cut off at its bound: while the user goes on typing beside it, the
// text readers do the work of the typed lines alone, and none is left running. Each test runs
// alone (the load is its own) against a fresh database, media withheld.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/BusyPrograms.hpp"
#include "Support/MadeUpWords.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/DisplayVariable.hpp"
#include "Support/ReaderProcessorTime.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextStandsStill.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"
#include "orlumed/CaptureWiring.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;
using testing::TerminalWindow;


class CaptureUnderLoadIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::XvfbServer>();
    display_ = std::make_unique<testing::DisplayVariable>(server_->display());
    // The user is present: capture skips a screen whose user has been idle 90 s.
    server_->run({"xdotool", "mousemove", "--sync", "3", "3"});
    pool_ = OrlumeStore::openWriter(folder_ / "orlume.sqlite", std::nullopt);
  }

  void TearDown() override {
    if (engine_) engine_->stop();
  }

  void startEngine() {
    MediaPolicy withheld;
    withheld.reason = "not needed here";
    engine_ = makeCaptureEngine(pool_, withheld, [this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_ += std::string(line) + "\n";
    });
    engine_->start();
  }

  bool indexed(const std::string& word) {
    return pool_
               ->read([&](DatabaseConnection& db) {
                 return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", "\"" + word + "\"");
               })
               .value_or(0) > 0;
  }

  // The words not yet found once all are, once `within` has passed, or once the log tells of a
  // reading that failed: on a busy machine none may, so that is the answer already.
  std::vector<std::string> notFound(const std::vector<std::string>& words, std::chrono::seconds within) {
    std::vector<std::string> missing;
    testing::waitForCondition(
        [&] {
          missing.clear();
          for (const std::string& word : words) {
            if (!indexed(word)) missing.push_back(word);
          }
          return missing.empty() || readingFailed();
        },
        within, 1s);
    return missing;
  }

  bool readingFailed() { return log().find("stays to do and is read again") != std::string::npos; }

  std::string log() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  // The processor time of the text readers the engine started, ended ones included.
  static double readerSeconds() {
    rusage ended{};
    ::getrusage(RUSAGE_CHILDREN, &ended);
    return static_cast<double>(ended.ru_utime.tv_sec + ended.ru_stime.tv_sec) +
           static_cast<double>(ended.ru_utime.tv_usec + ended.ru_stime.tv_usec) * 1e-6 + testing::runningReaderSeconds();
  }

  std::unique_ptr<testing::XvfbServer> server_;
  std::unique_ptr<testing::DisplayVariable> display_;
  testing::TemporaryDirectory folder_;
  std::shared_ptr<DatabasePool> pool_;
  std::shared_ptr<CaptureEngine> engine_;
  std::mutex logMu_;
  std::string log_;  // guarded by logMu_
};

TEST_F(CaptureUnderLoadIntegrationTest, OnABusyMachineAPageShownAtStartAndWordsAfterClearAreEveryOneFound) {
  const std::vector<std::string> page = testing::madeUpWords(90, 0);
  std::string shown;
  for (size_t i = 0; i < page.size(); ++i) shown += page[i] + ((i + 1) % 9 == 0 ? "\n" : " ");
  TerminalWindow terminal(*server_, {.columns = 100, .rows = 30, .title = "shell"});
  terminal.showPage(shown + "$ ");
  ASSERT_TRUE(testing::textStandsStill(server_->display(), 60s));
  const testing::BusyPrograms busy(3 * static_cast<int>(std::thread::hardware_concurrency()));
  startEngine();
  const std::vector<std::string> missedOnThePage = notFound(page, 600s);
  EXPECT_EQ(missedOnThePage, std::vector<std::string>{}) << log();
  const std::vector<std::string> afterClear = testing::madeUpWords(2, 7);
  terminal.write("\033[H\033[2J\033[3J\r\n\r\n\r\n" + afterClear[0] + " " + afterClear[1] + "\r\n$ ");
  EXPECT_EQ(notFound(afterClear, 600s), std::vector<std::string>{}) << log();
  EXPECT_EQ(log().find("cut off"), std::string::npos) << "an ordinary screen was cut off:\n" << log();
}

TEST_F(CaptureUnderLoadIntegrationTest, APictureOfFineInkLeftInViewCostsOneReadingCutOffAndLeavesNothingRunning) {
  testing::X11TestWindow picture({.display = server_->display(), .x = 1000, .y = 60, .width = 800, .height = 600,
                                  .title = "Automaton", .picture = testing::denseInkPicture(800, 600)});
  ASSERT_TRUE(testing::waitForCondition([&] { return picture.isViewable(); }, 10s));
  TerminalWindow terminal(*server_, {.x = 40, .y = 60, .columns = 60, .rows = 20, .title = "shell"});
  terminal.write("$ ");
  ASSERT_TRUE(testing::textStandsStill(server_->display(), 60s));
  const double before = readerSeconds();
  startEngine();
  ASSERT_TRUE(testing::waitForCondition([&] { return log().find("cut off after") != std::string::npos || readingFailed(); },
                                        600s, 500ms) &&
              !readingFailed())
      << log();
  const std::vector<std::string> typed = testing::madeUpWords(5, 3);
  const double afterCut = readerSeconds();
  for (const std::string& word : typed) {
    terminal.type(word + "\n");
    EXPECT_EQ(notFound({word}, 120s), std::vector<std::string>{}) << log();
  }
  const double typing = readerSeconds() - afterCut;
  // A reading of the picture again would cost its bound, the least one at that.
  const double bound = std::chrono::duration<double>(TesseractOCREngine::defaultLeastWorkBound).count();
  EXPECT_LT(typing, bound) << "the readers worked " << typing << " s while five lines were typed\n" << log();
  RecordProperty("reader seconds to the cut-off", std::to_string(afterCut - before));
  RecordProperty("reader seconds for five typed lines", std::to_string(typing));
  const size_t told = [&] {
    size_t n = 0;
    const std::string all = log();
    for (size_t at = all.find("cut off after"); at != std::string::npos; at = all.find("cut off after", at + 1)) ++n;
    return n;
  }();
  EXPECT_EQ(told, 1u) << log();
  EXPECT_EQ(log().find("may be text"), std::string::npos) << "the picture was told as unread text\n" << log();
}

}  // namespace
}  // namespace orlume::daemon
