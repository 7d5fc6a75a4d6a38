#include "OrlumeCore/Capture/TesseractOCREngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

// Forty lines of what a working screen shows: menus, mail, code, figures, paths.
const std::vector<std::string> kScreenLines = {
    "File  Edit  View  History  Bookmarks  Tools  Help",
    "Inbox (12)  Drafts  Sent  Archive  Spam",
    "From: Maria Lopez <maria.lopez@example.com>",
    "Subject: Quarterly planning review moved to Thursday",
    "Hi team, the planning review is now on Thursday at 14:30.",
    "Please bring the updated budget sheet and the hiring plan.",
    "The venue is room 4B on the second floor, next to the kitchen.",
    "Agenda: roadmap, staffing, vendor contracts, open questions.",
    "Thanks, Maria",
    "def load_settings(path: str) -> dict:",
    "    with open(path, encoding=\"utf-8\") as handle:",
    "        return json.load(handle)",
    "Build succeeded in 42.7 seconds with 3 warnings",
    "Invoice 2024-0917 total 1,299.00 EUR due on 15 October",
    "Order status: shipped via parcel service, tracking 88213940",
    "Temperature 21.5 C, humidity 48 percent, wind 12 km/h",
    "Meeting notes for the design sync on Monday morning",
    "1. Review the onboarding flow and the empty states",
    "2. Decide on the colour palette for the dark theme",
    "3. Collect feedback from the support team by Friday",
    "Search results for battery replacement instructions",
    "The quick brown fox jumps over the lazy dog again.",
    "Pack my box with five dozen liquor jugs before noon.",
    "Downloads  Documents  Pictures  Music  Videos",
    "report_final_v3.pdf    2.4 MB    modified yesterday",
    "Calendar: dentist appointment at 09:15 on Tuesday",
    "Reminder: renew the library card before it expires",
    "Terminal: git commit -m \"Fix crash when the list is empty\"",
    "Open pull requests: 7   Closed this week: 19",
    "CPU 23%   Memory 5.8 GB   Disk 61% used",
    "Weather forecast: light rain in the afternoon",
    "Flight LH 2041 departs from gate B12 at 18:05",
    "Your package will arrive between 10:00 and 14:00",
    "Shopping list: apples, oat milk, coffee beans, bread",
    "Chapter 4 describes the migration of the old archive",
    "Total lines of code changed: 1,482 added, 377 removed",
    "Next steps: schedule the interview loop with the panel",
    "Settings  Privacy  Notifications  Accounts  About",
    "Connected to office network, signal strength good",
    "Last saved at 16:42 by Jonas Berg",
};

using testing::editDistance;
std::string joined(const std::vector<std::string>& lines) { return testing::joinedLines(lines); }

double overlapShare(const NormalizedRect& truth, const NormalizedRect& found) {
  const NormalizedRect common = truth.intersection(found);
  if (common.isNull()) return 0;
  return (common.absWidth() * common.absHeight()) / (truth.absWidth() * truth.absHeight());
}

TEST(TesseractOCREngineIntegrationTest, ReadsAFullHDScreenOfUITextWithItsLineBoxes) {
  const auto screen = testing::renderTextScreen(kScreenLines);
  TesseractOCREngine engine;
  const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);

  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  const std::string truth = joined(kScreenLines);
  const double cer = static_cast<double>(editDistance(truth, joined(texts))) / static_cast<double>(truth.size());
  RecordProperty("characterErrorRate", std::to_string(cer));
  EXPECT_LE(cer, 0.05) << joined(texts);

  // Every drawn line is found under a recognised box that sits on it and nowhere else.
  for (size_t i = 0; i < kScreenLines.size(); ++i) {
    const NormalizedRect& drawn = screen.lineBoxes[i];
    const auto match = std::find_if(lines.begin(), lines.end(), [&](const OCRLine& line) {
      return line.boundingBox && overlapShare(drawn, *line.boundingBox) > 0.8;
    });
    ASSERT_NE(match, lines.end()) << "no box on line " << i << ": " << kScreenLines[i];
    const NormalizedRect& box = *match->boundingBox;
    EXPECT_NEAR(box.midY(), drawn.midY(), drawn.absHeight()) << kScreenLines[i];
    EXPECT_NEAR(box.minX(), drawn.minX(), 0.01) << kScreenLines[i];
    EXPECT_LE(box.absHeight(), 3 * drawn.absHeight()) << kScreenLines[i];
  }
  for (const auto& line : lines) {
    EXPECT_GT(line.confidence, 0.3f) << line.text;
    EXPECT_LE(line.confidence, 1.0f) << line.text;
  }
}

TEST(TesseractOCREngineIntegrationTest, ReadsLightTextOnADarkTheme) {
  testing::TextScreenLayout layout;
  layout.width = 900;
  layout.height = 120;
  layout.darkMode = true;
  const std::vector<std::string> drawn = {"Dark theme settings are saved automatically", "Version 5.3.0 (build 1187)"};
  const auto screen = testing::renderTextScreen(drawn, layout);
  const auto lines = TesseractOCREngine().recognizeText(*screen.image);
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  const std::string truth = joined(drawn);
  EXPECT_LE(static_cast<double>(editDistance(truth, joined(texts))) / static_cast<double>(truth.size()), 0.05)
      << joined(texts);
}

testing::TextScreenLayout darkPanelLayout() {
  testing::TextScreenLayout layout;
  layout.width = 1280;
  layout.height = 720;
  return layout;
}

// A dark sidebar beside a light document, as editors and mail clients draw them.
TEST(TesseractOCREngineIntegrationTest, LightTextOnDarkPanelsIsReadBesideDarkTextOnLight) {
  testing::TextScreenLayout dark = darkPanelLayout();
  dark.darkMode = true;
  testing::TextScreenLayout light = darkPanelLayout();
  light.left = 480;
  constexpr int64_t kSidebarWidth = 440;
  std::vector<std::string> sidebar, document;
  for (size_t i = 0; i < 12; ++i) sidebar.push_back(testing::documentLine(200 + i).substr(0, 30));
  for (size_t i = 0; i < 24; ++i) document.push_back(testing::documentLine(300 + i));
  const auto left = testing::renderTextScreen(sidebar, dark);
  const auto right = testing::renderTextScreen(document, light);

  std::vector<uint8_t> bytes(right.image->bytes().begin(), right.image->bytes().end());
  for (int64_t y = 0; y < left.image->height(); ++y) {
    std::memcpy(bytes.data() + static_cast<size_t>(y) * right.image->bytesPerRow(), left.image->row(y),
                static_cast<size_t>(kSidebarWidth) * PixelImage::bytesPerPixel);
  }
  const auto screen = PixelImage::make(right.image->width(), right.image->height(), right.image->bytesPerRow(), bytes);
  const auto lines = TesseractOCREngine().recognizeText(*screen);

  std::vector<std::string> drawn = sidebar;
  drawn.insert(drawn.end(), document.begin(), document.end());
  size_t errors = 0, characters = 0;
  for (const auto& expected : drawn) {
    size_t best = expected.size();
    for (const auto& line : lines) best = std::min(best, testing::editDistance(expected, line.text));
    EXPECT_LE(best, 2u) << "not read: " << expected << "\n" << testing::joinedLines(lines);
    errors += best;
    characters += expected.size();
  }
  EXPECT_LE(static_cast<double>(errors) / static_cast<double>(characters), 0.01);
}

TEST(TesseractOCREngineIntegrationTest, ADenseDarkScreenReadsAsWellAsTheLightOne) {
  std::vector<std::string> drawn;
  for (size_t i = 0; i < 40; ++i) drawn.push_back(testing::documentLine(400 + i));
  testing::TextScreenLayout dark;
  dark.darkMode = true;
  TesseractOCREngine engine;
  const std::string truth = testing::joinedLines(drawn);
  const std::string readDark = testing::joinedLines(engine.recognizeText(*testing::renderTextScreen(drawn, dark).image));
  const std::string readLight = testing::joinedLines(engine.recognizeText(*testing::renderTextScreen(drawn).image));
  EXPECT_LE(testing::characterErrorRate(truth, readDark), 0.01) << readDark;
  EXPECT_LE(testing::characterErrorRate(truth, readDark), testing::characterErrorRate(truth, readLight) + 0.005);
}

TEST(TesseractOCREngineIntegrationTest, GlyphLinesBoxEveryCharacterInsideItsLine) {
  testing::TextScreenLayout layout;
  layout.width = 900;
  layout.height = 160;
  layout.fontPixels = 20;
  const std::vector<std::string> lines = {"Quarterly planning review", "Invoice 2024-0917 total"};
  const testing::RenderedScreen screen = testing::renderTextScreen(lines, layout);
  TesseractOCREngine engine;
  const std::vector<GlyphLine> glyphLines = engine.recognizeGlyphs(*screen.image);
  ASSERT_EQ(glyphLines.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(glyphLines[i].text, lines[i]);
    size_t boxed = 0;
    double previousX = -1;
    for (const GlyphLine::Glyph& glyph : glyphLines[i].glyphs) {
      EXPECT_NE(glyphLines[i].text[glyph.byteStart], ' ');
      EXPECT_GE(glyph.box.x, previousX);  // left to right (touching letters may share an edge)
      previousX = glyph.box.x;
      EXPECT_TRUE(screen.lineBoxes[i].intersects(glyph.box));
      boxed += glyph.byteLength;
    }
    EXPECT_EQ(boxed + static_cast<size_t>(std::count(lines[i].begin(), lines[i].end(), ' ')), lines[i].size());
  }
}

// Each recognised word is known by its bytes in the line and its box, so a card number in the
// middle of a line is pixelated over its own words and the words after it stay readable.
TEST(TesseractOCREngineIntegrationTest, LinesCarryTheirWordsSoACardIsFlaggedWithoutItsNeighbours) {
  testing::TextScreenLayout layout;  // a whole screen: the margin of a flagged box is relative to it
  layout.fontPixels = 24;
  const std::string line = "Card 4111 1111 1111 1111 saved for the standup notes on Thursday";
  const testing::RenderedScreen screen = testing::renderTextScreen({line}, layout);
  const std::vector<OCRLine> lines = TesseractOCREngine().recognizeText(*screen.image);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].text, line);
  ASSERT_EQ(lines[0].words.size(), 12u);
  ASSERT_TRUE(lines[0].boundingBox);
  double previousX = -1;
  for (const OCRWord& word : lines[0].words) {
    const std::string text = line.substr(word.byteStart, word.byteEnd - word.byteStart);
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    EXPECT_GT(word.box.x, previousX) << text;
    previousX = word.box.x;
    EXPECT_TRUE(screen.lineBoxes[0].intersects(word.box)) << text;
  }
  const SensitiveDetection detection = SensitiveContentDetector::scan(lines);
  ASSERT_EQ(detection.panCount, 1);
  ASSERT_EQ(detection.flaggedRegions.size(), 1u);
  // The four groups of the card, grown by half the line's height on each side.
  const double margin = lines[0].boundingBox->absHeight() * 0.5;
  EXPECT_NEAR(detection.flaggedRegions[0].minX(), lines[0].words[1].box.minX() - margin, 1e-9);
  EXPECT_NEAR(detection.flaggedRegions[0].maxX(), lines[0].words[4].box.maxX() + margin, 1e-9);
  EXPECT_LT(detection.flaggedRegions[0].maxX(), lines[0].words[6].box.minX()) << "the words after the card stay";
}

// A toolbar row of icons between two labels reads as a line of marks whose confidence falls
// under the cut, while the recogniser is sure of a label: through the daemon's path (the frame
// read by display, the lines kept by confidence) the sure label stays and no mark does. Which
// icons pull a line under the cut depends on the rendering, so the first row that does is used.
TEST(TesseractOCREngineIntegrationTest, ALineOfMarksUnderTheCutKeepsTheLabelRecognitionIsSureOf) {
  constexpr float daemonCut = 0.3f;  // the daemon's least line confidence
  const std::vector<std::pair<std::string, int>> icons = {
      {"\u2B1A\u25A9", 6}, {"\u25A9\u25A9", 4}, {"\u25A9\u25A9", 5}, {"\u2B1A\u2B1A", 7}};
  const auto tesseract = std::make_shared<TesseractOCREngine>();
  bool underTheCut = false;
  for (const auto& [icon, count] : icons) {
    std::string row;
    for (int i = 0; i < count; ++i) row += (i ? " " : "") + icon;
    testing::TextScreenLayout layout;
    layout.fontPixels = 20;
    const testing::RenderedScreen screen = testing::renderTextScreen({row + " Inbox " + row + " Archive " + row}, layout);
    ChangedRegionOCREngine engine(tesseract);
    const std::vector<OCRLine> lines = engine.recognizeFrame(*screen.image, 1);
    if (lines.size() != 1 || lines[0].confidence >= daemonCut) continue;
    underTheCut = true;
    SCOPED_TRACE(lines[0].text);
    const std::vector<OCRLine> kept = OCRJobHandler::keptLines(lines, daemonCut);
    ASSERT_EQ(kept.size(), 1u) << "the sure words of the line are kept";
    std::vector<std::string> words;
    for (const OCRWord& word : kept[0].words) {
      words.push_back(kept[0].text.substr(word.byteStart, word.byteEnd - word.byteStart));
      EXPECT_TRUE(words.back() == "Archive" || words.back() == "Inbox" || words.back() == "inbox") << words.back();
    }
    EXPECT_NE(std::find(words.begin(), words.end(), "Archive"), words.end());
    break;
  }
  ASSERT_TRUE(underTheCut) << "no row of icons pulled its line under the cut";
}

TEST(TesseractOCREngineIntegrationTest, AnEmptyScreenHasNoLines) {
  EXPECT_TRUE(TesseractOCREngine().recognizeText(*PixelImage::filled(640, 360, 240, 240, 240)).empty());
}

// Pages with nothing to read, specks the layout analysis takes for accents, and ordinary text:
// the library has something to say about each ("Empty page!!", "Detected 3 diacritics"), and
// none of it may reach standard error, where it would stand untimed in the daemon's log.
TEST(TesseractOCREngineIntegrationTest, TheLibrarysOwnRemarksStayOffStandardError) {
  const auto specks = [](int64_t every) {
    std::vector<uint8_t> bytes(static_cast<size_t>(640) * 360 * PixelImage::bytesPerPixel, 250);
    for (int64_t y = 10; y < 350; y += every) {
      for (int64_t x = 10; x < 630; x += every) {
        for (int64_t dy = 0; dy < 2; ++dy) {
          for (int64_t dx = 0; dx < 2; ++dx) std::fill_n(bytes.begin() + ((y + dy) * 640 + x + dx) * 4, 3, uint8_t{0});
        }
      }
    }
    return PixelImage::make(640, 360, 640 * PixelImage::bytesPerPixel, std::move(bytes));
  };
  testing::TextScreenLayout layout;
  layout.width = 700;
  layout.height = 80;
  const std::vector<std::shared_ptr<const PixelImage>> pages = {
      PixelImage::filled(640, 360, 240, 240, 240), specks(37), specks(9),
      testing::renderTextScreen({"r\u00e9sum\u00e9 na\u00efve caf\u00e9 \u00fcber"}, layout).image,
      testing::renderTextScreen(kScreenLines).image};
  TesseractOCREngine engine;
  ::testing::internal::CaptureStderr();
  for (const auto& page : pages) {
    engine.recognizeText(*page);
    engine.recognizeRows(*page, 0, page->height());
  }
  std::fflush(stderr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TesseractOCREngineIntegrationTest, ConcurrentCallersEachGetTheirOwnRecogniser) {
  testing::TextScreenLayout layout;
  layout.width = 700;
  layout.height = 80;
  const auto first = testing::renderTextScreen({"First window shows the inbox"}, layout);
  const auto second = testing::renderTextScreen({"Second window shows a spreadsheet"}, layout);
  TesseractOCREngine engine;
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto lines = engine.recognizeText(*(i % 2 ? second : first).image);
      results[i] = lines.empty() ? "" : lines[0].text;
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 ? "Second window shows a spreadsheet" : "First window shows the inbox");
  }
}

TEST(TesseractOCREngineIntegrationTest, AMissingModelIsAClearError) {
  testing::TemporaryDirectory empty;
  TesseractOCREngine::Options options;
  options.dataPath = empty.path();
  TesseractOCREngine engine(options);
  try {
    engine.warmUp();
    FAIL() << "expected an error";
  } catch (const TesseractOCREngine::Error& error) {
    EXPECT_EQ(error.code(), TesseractOCREngine::Error::Code::modelUnavailable);
    EXPECT_STREQ(error.what(), "text recognition model \"eng\" could not be loaded");
  }
  TesseractOCREngine::Options tooLarge;
  tooLarge.scale = 8;
  EXPECT_THROW(TesseractOCREngine{tooLarge}, std::invalid_argument);
  TesseractOCREngine::Options negativeLines;
  negativeLines.enlargeLinesBelowPixels = -1;
  EXPECT_THROW(TesseractOCREngine{negativeLines}, std::invalid_argument);
}

TEST(TesseractOCREngineIntegrationTest, SmallTextIsEnlargedOnlyAsFarAsTesseractTakesImages) {
  // Rows of 10-pixel marks on a strip 30,000 pixels wide: small text that wants doubling, which
  // would pass the widest image tesseract takes; it is enlarged less and still read.
  std::vector<uint8_t> bytes(static_cast<size_t>(30000) * 60 * PixelImage::bytesPerPixel, 255);
  for (int64_t y = 20; y < 30; ++y) {
    for (int64_t x = 0; x < 30000; ++x) {
      if (x % 12 < 6) std::fill_n(bytes.begin() + (y * 30000 + x) * 4, 3, uint8_t{0});
    }
  }
  const auto strip = PixelImage::make(30000, 60, 30000 * PixelImage::bytesPerPixel, std::move(bytes));
  TesseractOCREngine engine;
  EXPECT_NO_THROW(engine.recognizeText(*strip));
}

}  // namespace
}  // namespace orlume
