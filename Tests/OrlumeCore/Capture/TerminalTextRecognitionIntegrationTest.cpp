// What the user reads in a real terminal must be what search finds: xterm windows of several
// fonts, sizes and both themes under openbox on Xvfb, grabbed by the X11 grabber and read by
// tesseract as the daemon reads a first frame, and a line appended afterwards as the daemon reads
// it, by the band that changed. Words of mixed case and digits stand at the starts of lines,
// right beside the window's edge, where a light window meets the dark desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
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
constexpr float kDaemonCut = 0.3f;  // the daemon's least line confidence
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

// Lines deleted, inserted and moved in an editor, with and without a gutter of line numbers that
// stays where it is while the text moves beside it: after each edit, read by the bands that
// changed, every line on the screen is read once, the lines stand in the order of the screen, and
// nothing is read that a reading of the whole frame does not find.
TEST_F(TerminalTextRecognitionIntegrationTest, EditedLinesAreStoredInTheOrderOfTheScreen) {
  const std::vector<std::string> words = {"Harrow", "Quill", "Tamarack", "Juniper", "Bramble", "Osprey",
                                          "Lichen", "Fennel", "Cobalt", "Marram", "Sorrel", "Vetch"};
  // Each line is known by its first word, followed by its own number so no two read alike.
  const auto text = [&](int id) {
    return words[static_cast<size_t>(id) % words.size()] + std::to_string(40 + id) + " " +
           words[static_cast<size_t>(id * 7 + 3) % words.size()] + " notes";
  };
  using Edit = std::function<void(std::vector<int>&)>;
  int next = 12;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"line 2 deleted", [](auto& l) { l.erase(l.begin() + 1); }},
      {"a line inserted after line 1", [&next](auto& l) { l.insert(l.begin() + 1, next++); }},
      {"line 4 moved up", [](auto& l) { std::swap(l[2], l[3]); }},
      {"line 2 moved down two", [](auto& l) { std::rotate(l.begin() + 1, l.begin() + 2, l.begin() + 4); }},
      {"lines 3 and 4 deleted", [](auto& l) { l.erase(l.begin() + 2, l.begin() + 4); }},
      {"the first line deleted", [](auto& l) { l.erase(l.begin()); }},
  };
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server_->display()});
  auto engine = std::make_shared<TesseractOCREngine>();
  // How an editor shows a line's number before its text: not at all, a few spaces before it, or
  // in a shaded gutter of its own set well apart.
  const struct {
    const char* name;
    const char* number;  // a printf format for the line's number
  } gutters[] = {
      {"without line numbers", ""},
      {"with line numbers", "%3zu   "},
      {"with a shaded gutter", "\033[100;97m %3zu \033[0m        "},
      {"with numbers far apart", "%3zu              "},
  };
  for (const auto& gutter : gutters) {
    SCOPED_TRACE(gutter.name);
    std::vector<int> lines;
    for (int id = 0; id < 10; ++id) lines.push_back(id);
    const auto page = [&] {
      std::string shown;
      for (size_t k = 0; k < lines.size(); ++k) {
        char number[48];
        std::snprintf(number, sizeof number, gutter.number, k + 1);
        shown += number + text(lines[k]) + "\r\n";
      }
      return shown;
    };
    testing::TerminalWindow terminal(*server_, {.font = "DejaVu Sans Mono", .points = 14, .x = 120, .y = 90,
                                                .columns = 56, .rows = 14, .title = "notes.txt"});
    ChangedRegionOCREngine changed(engine);
    terminal.showPage(page());
    const auto first = settledScreen(grabber);
    ASSERT_NE(first, nullptr) << "the screen never settled";
    // The window's title, which the reading of the whole frame may give no line for, is read
    // another way on the first frame and kept as it was read.
    const std::vector<OCRLine> firstRead = changed.recognizeFrame(*first, kDisplay);
    for (const auto& [what, edit] : edits) {
      SCOPED_TRACE(what);
      edit(lines);
      terminal.showPage(page());
      const auto screen = settledScreen(grabber);
      ASSERT_NE(screen, nullptr) << "the screen never settled";
      const std::vector<OCRLine> read = changed.recognizeFrame(*screen, kDisplay);
      // Where each line on the screen was read, by its first word.
      std::vector<size_t> at;
      for (const int id : lines) {
        const std::string first = text(id).substr(0, text(id).find(' '));
        std::vector<size_t> found;
        for (size_t k = 0; k < read.size(); ++k) {
          if (read[k].text.find(first) != std::string::npos) found.push_back(k);
        }
        ASSERT_EQ(found.size(), 1u) << first << " read " << found.size() << " times in:\n" << testing::joinedLines(read);
        at.push_back(found.front());
      }
      EXPECT_TRUE(std::ranges::is_sorted(at)) << "out of the screen's order:\n" << testing::joinedLines(read);
      // Nothing else is kept but what a reading of the whole frame reads (a window's title), or
      // what the first frame gave of ink that reading gave no line for. Scraps a second look at
      // ink read only into made-up letters gives (the gutter's numbers) are under the daemon's
      // cut, and are not kept.
      std::vector<OCRLine> whole = engine->recognizeText(*screen);
      whole.insert(whole.end(), firstRead.begin(), firstRead.end());
      for (size_t k = 0; k < read.size(); ++k) {
        if (std::ranges::find(at, k) != at.end()) continue;
        if (OCRJobHandler::keptLines({read[k]}, kDaemonCut).empty()) continue;
        EXPECT_LE(closestDistance(read[k].text, whole), 1u)
            << "read where the screen shows no such line: " << read[k].text << "\nwhole frame:\n"
            << testing::joinedLines(whole);
      }
    }
  }
}

// A terminal user's cleared screen: a page of a long listing, then the screen cleared and two
// words shown under three empty lines with the prompt after them, a mostly empty page, in small
// type, light and dark, read as the daemon reads the frames that follow each other. Every word
// shown is among the lines read.
TEST_F(TerminalTextRecognitionIntegrationTest, WordsShownOnAClearedScreenAreReadInBothThemes) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"kelbrimaxo", "dunvortel"}, {"prasquine", "moltibrek"}, {"vostrapen", "ylmerond"}};
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server_->display()});
  auto engine = std::make_shared<TesseractOCREngine>();
  for (const int points : {8, 11}) {
    for (const bool dark : {false, true}) {
      testing::TerminalWindow terminal(*server_, {.points = points, .dark = dark, .x = 0, .y = 0, .columns = 90,
                                                  .rows = 46, .title = "Terminal"});
      ChangedRegionOCREngine changed(engine);
      for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(std::to_string(points) + " pt, " + (dark ? "dark, " : "light, ") + a + " " + b);
        std::string listing = "$ ls -la /usr/share/doc | head -40\r\n";
        for (int k = 0; k < 40; ++k) listing += "drwxr-xr-x  2 root root  4096 Mar 14 10:2" + std::to_string(k % 10) + " lib" + a.substr(0, 4) + std::to_string(k) + "\r\n";
        terminal.showPage(listing + "$ ");
        const auto page = settledScreen(grabber);
        ASSERT_NE(page, nullptr) << "the screen never settled";
        changed.recognizeFrame(*page, kDisplay);
        terminal.showPage("\r\n\r\n\r\n" + a + " " + b + "\r\n$ ");
        const auto cleared = settledScreen(grabber);
        ASSERT_NE(cleared, nullptr) << "the screen never settled";
        // Small type is sometimes misread (a capital letter, a space put into a word); what
        // counts here is that the words gave a line.
        std::string read = testing::joinedLines(changed.recognizeFrame(*cleared, kDisplay));
        std::erase(read, ' ');
        std::transform(read.begin(), read.end(), read.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(read.find(a), std::string::npos) << read;
        EXPECT_NE(read.find(b), std::string::npos) << read;
      }
    }
  }
}

}  // namespace
}  // namespace orlume
