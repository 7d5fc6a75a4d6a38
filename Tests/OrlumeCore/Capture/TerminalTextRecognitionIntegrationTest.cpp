// What the user reads in a real terminal must be what search finds: xterm windows of several
// fonts, sizes and both themes under openbox on Xvfb, grabbed by the X11 grabber and read by
// tesseract as the daemon reads a first frame, and a line appended afterwards as the daemon reads
// it, by the band that changed. Words of mixed case and digits stand at the starts of lines,
// right beside the window's edge, where a light window meets the dark desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kDisplay = 1;
const std::string kAppended = "Wallaby3141 appended ledger";
const std::vector<std::string> kLines = {
    "WOMBAT17455 ledger invoices",   "Marmot55 invoices quarterly", "ledger QUOKKA456 invoices",
    "Numbat2048 harbor meadow",      "7Dingo walnut saffron",       "kestrel91 timber lantern",
    "Platypus ORCHID 3310",          "BILBY88 velvet quartz",       "Echidna404 zephyr invoices",
};

struct Case {
  std::string font;
  int points;
  bool dark;
};

std::string describe(const Case& c) {
  return c.font + " " + std::to_string(c.points) + " pt, " + (c.dark ? "dark" : "light");
}

// The screen once it has stopped changing (the terminal has drawn everything written to it).
std::shared_ptr<const PixelImage> settledScreen(FrameGrabber& grabber) {
  std::shared_ptr<const PixelImage> previous;
  std::shared_ptr<const PixelImage> settled;
  testing::waitForCondition(
      [&] {
        auto current = grabber.grab(ContextProvider::mainDisplayID).image;
        const bool same = previous && std::ranges::equal(previous->bytes(), current->bytes());
        previous = std::move(current);
        if (same) settled = previous;
        return same;
      },
      20s, 300ms);
  return settled;
}

// The recognised line closest to `expected`, and how many edits it is away.
size_t closestDistance(const std::string& expected, const std::vector<OCRLine>& lines) {
  size_t best = expected.size();
  for (const OCRLine& line : lines) best = std::min(best, testing::editDistance(expected, line.text));
  return best;
}

class TerminalTextRecognitionIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::XvfbServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static testing::XvfbServer* server_;
};

testing::XvfbServer* TerminalTextRecognitionIntegrationTest::server_ = nullptr;

TEST_F(TerminalTextRecognitionIntegrationTest, EveryLineStartIsReadAndFoundInBothThemes) {
  // The small sizes are the ones whose codes were misread ("Echidna404" as "Echidna4o4",
  // "kestrel91" as "kestrel191", "7Dingo" as "Dingo", "Marmot55" as "Marmot 55") until small
  // text was enlarged; the large ones must not read worse for it.
  const std::vector<std::pair<std::string, std::vector<int>>> sizes = {
      {"DejaVu Sans Mono", {11, 14, 28}},
      {"Nimbus Mono PS", {10, 12, 16, 24}},
  };
  std::vector<Case> cases;
  for (const auto& [font, points] : sizes) {
    for (const int size : points) {
      for (const bool dark : {false, true}) cases.push_back({font, size, dark});
    }
  }
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server_->display()});
  auto engine = std::make_shared<TesseractOCREngine>();
  std::string text;
  for (const std::string& line : kLines) text += line + "\n";

  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    testing::TemporaryDirectory folder;
    auto pool = OrlumeStore::openWriter(folder / "cases.sqlite", std::nullopt);
    std::vector<OCRLine> lines;
    std::vector<OCRLine> appended;
    {
      testing::TerminalWindow terminal(*server_, {.font = c.font, .points = c.points, .dark = c.dark, .x = 120,
                                                  .y = 90, .columns = 40, .rows = 12, .title = "Ledger"});
      terminal.write(text);
      const auto screen = settledScreen(grabber);
      ASSERT_NE(screen, nullptr) << "the screen never settled";
      // A display's first frame is read whole.
      ChangedRegionOCREngine changed(engine);
      lines = changed.recognizeFrame(*screen, kDisplay);
      terminal.write(kAppended + "\n");
      const auto next = settledScreen(grabber);
      ASSERT_NE(next, nullptr) << "the screen never settled";
      appended = changed.recognizeFrame(*next, kDisplay);
    }
    // Read in a band a line tall, the appended line's first word still stands beside the edge.
    EXPECT_LE(closestDistance(kAppended, appended), 1u) << testing::joinedLines(appended);
    EXPECT_NE(testing::joinedLines(appended).find(kAppended.substr(0, kAppended.find(' '))), std::string::npos)
        << testing::joinedLines(appended);
    size_t errors = 0, characters = 0;
    for (const std::string& expected : kLines) {
      const size_t distance = closestDistance(expected, lines);
      EXPECT_LE(distance, 1u) << "read badly: " << expected;
      errors += distance;
      characters += expected.size();
    }
    const double cer = static_cast<double>(errors) / static_cast<double>(characters);
    EXPECT_LE(cer, 0.01) << testing::joinedLines(lines);
    RecordProperty("characterErrorRate " + describe(c), std::to_string(cer));

    // What the user saw first on every line is found by full-text search.
    pool->write([&](DatabaseConnection& db) {
      db.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (1, 0, 0, 0)");
      db.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                 "VALUES (1, 1, 0, 0, 0, ?)",
                 testing::joinedLines(lines));
    });
    for (const std::string& expected : kLines) {
      const std::string first = expected.substr(0, expected.find(' '));
      const int64_t found = pool->read([&](DatabaseConnection& db) {
        return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", "\"" + first + "\"");
      }).value_or(0);
      EXPECT_EQ(found, 1) << "search does not find " << first << " in:\n" << testing::joinedLines(lines);
    }
  }
}

}  // namespace
}  // namespace orlume
