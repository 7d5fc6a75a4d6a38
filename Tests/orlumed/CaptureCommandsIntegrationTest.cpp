// The capture commands on a real X server (Xvfb with openbox, a window of the test's own), with
// tesseract and the daemon's engine wiring, run in-process through the product's table.
#include <gtest/gtest.h>

#include <regex>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/DisplayVariable.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandHarness;

std::string normalised(const std::string& text) {
  static const std::regex nanoseconds(R"(\d{16,})");
  return std::regex_replace(text, nanoseconds, "<ns>");
}

using testing::DisplayVariable;

class CaptureCommandsDesktopTest : public ::testing::Test {
 protected:
  // One small screen for the whole suite: recognition and encoding stay quick.
  static void SetUpTestSuite() {
    server_ = new testing::XvfbServer(testing::XvfbServer::Options{.screen = "1024x768x24"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    display_ = std::make_unique<DisplayVariable>(server_->display());
    window_ = std::make_unique<testing::X11TestWindow>(
        testing::X11TestWindow::Options{.display = server_->display(),
                                        .x = 40,
                                        .y = 60,
                                        .width = 900,
                                        .height = 200,
                                        .title = "Notes",
                                        .textLines = {"Remember harbour today"},
                                        .fontPixels = 48});
    ASSERT_TRUE(testing::waitForCondition([&] { return window_->isViewable(); }, 10s));
    window_->activate();
  }
  void TearDown() override {
    window_.reset();
    display_.reset();
  }

  fs::path databasePath() const { return harness.home() / "given.sqlite"; }

  static testing::XvfbServer* server_;
  CommandHarness harness;
  std::unique_ptr<DisplayVariable> display_;
  std::unique_ptr<testing::X11TestWindow> window_;
};

testing::XvfbServer* CaptureCommandsDesktopTest::server_ = nullptr;

TEST_F(CaptureCommandsDesktopTest, CaptureOCRReadsBackTheWordShownInAWindow) {
  const auto result = harness.run({"capture-ocr"});
  ASSERT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(
      result.out.starts_with("capture-ocr: grabbing + OCR’ing the main display…\n"
                             "OCR processed 1 job(s) for moment "))
      << result.out;
  EXPECT_NE(result.out.find("harbour"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder())) << "the scratch database is removed";
}

TEST_F(CaptureCommandsDesktopTest, CaptureOnceAndContextDescribeTheActiveWindowAndItsDisplay) {
  const auto once = harness.run({"capture-once", databasePath().string()});
  ASSERT_EQ(once.status, exitSuccess) << once.err;
  const std::regex captured(
      "capture-once: grabbing main display \\(0\\)…\n"
      "captured moment <ns>\n"
      "  app:     .+   window: Notes\n"
      "  display: stable id 1\n"
      "  frame:   1024x768 px — held in memory, NOT written to disk\n"
      "  locator: v1;display:1;t:<ns>\n"
      "  OCR jobs pending: 1  \\(the handler lands in #17\\)\n");
  EXPECT_TRUE(std::regex_match(normalised(once.out), captured)) << once.out;

  // The display row the capture registered is the one context finds again.
  const auto context = harness.run({"context", databasePath().string()});
  ASSERT_EQ(context.status, exitSuccess) << context.err;
  const std::regex described(
      "foreground context \\(#14\\):\n"
      "  app:     .+  \\[.+\\]\n"
      "  window:  Notes\n"
      "  url:     — \\(not a browser / none\\)\n"
      "  display: stable id 1\n"
      "displays registered \\(durable identity\\):\n"
      "  • #1 \\S+ cg=\\d+ 1024x768\n");
  EXPECT_TRUE(std::regex_match(context.out, described)) << context.out;
}

TEST_F(CaptureCommandsDesktopTest, CaptureLoopKeepsItsCapturesAsVideoBesideTheDatabase) {
  const auto result = harness.run({"capture-loop", databasePath().string(), "2"});
  ASSERT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_NE(normalised(result.out).find("capture-loop: 2 cycles on given.sqlite (switch apps to see captures)…\n"),
            std::string::npos);
  EXPECT_NE(normalised(result.out).find("  cycle 1: CAPTURED moment <ns>\n"), std::string::npos) << result.out;
  // The second cycle sees the same window and picture: a duplicate, not a second moment.
  EXPECT_NE(result.out.find("result: 1 moment(s), 1 OCR observation(s); 1 video chunk(s) retaining 1 frame(s) (#54)\n"),
            std::string::npos)
      << result.out;
  ASSERT_TRUE(fs::is_directory(harness.home() / "video"));
  EXPECT_FALSE(fs::is_empty(harness.home() / "video"));
}

TEST(CaptureCommandsWithoutScreen, CaptureFailsOrSkipsAndPrivacyStillAnswers) {
  CommandHarness harness;
  // A display number no server listens on: the screen cannot be read.
  DisplayVariable display(":9731");

  const auto once = harness.run({"capture-once"});
  EXPECT_EQ(once.status, exitFailure);
  EXPECT_EQ(once.out, "capture-once: grabbing main display (0)…\n");
  EXPECT_TRUE(once.err.starts_with("orlumed capture-once: ")) << once.err;

  const auto loop = harness.run({"capture-loop", (harness.home() / "x.sqlite").string(), "1"});
  EXPECT_EQ(loop.status, exitSuccess) << loop.err;
  EXPECT_NE(loop.out.find("  cycle 1: skipped — skip(OrlumeCore.CaptureDecision.SkipReason.screenRecordingDenied)\n"
                          "result: 0 moment(s), 0 OCR observation(s); 0 video chunk(s) retaining 0 frame(s) (#54)\n"),
            std::string::npos)
      << loop.out;

  const auto privacy = harness.run({"privacy"});
  EXPECT_EQ(privacy.status, exitSuccess);
  EXPECT_EQ(std::count(privacy.out.begin(), privacy.out.end(), '\n'), 7) << privacy.out;
  EXPECT_NE(privacy.out.find("  1password → EXCLUDED(app_excluded)\n"), std::string::npos) << privacy.out;
}

}  // namespace
}  // namespace orlume::daemon
