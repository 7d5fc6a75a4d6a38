#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/SceneScreens.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

constexpr int64_t kDisplay = 3;

testing::TextScreenLayout hdLayout() {
  testing::TextScreenLayout layout;
  layout.width = 1280;
  layout.height = 720;
  return layout;
}

// Counts the readings of whole frames.
class WholeFrameCounter final : public OCREngine {
 public:
  WholeFrameCounter(std::shared_ptr<OCREngine> engine, int64_t frameHeight)
      : engine_(std::move(engine)), frameHeight_(frameHeight) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    if (image.height() == frameHeight_) ++wholeFrames;
    return engine_->recognizeText(image);
  }
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override {
    if (bottom - top == frameHeight_) ++wholeFrames;
    return engine_->recognizeRows(image, top, bottom);
  }
  int wholeFrames = 0;

 private:
  std::shared_ptr<OCREngine> engine_;
  int64_t frameHeight_;
};

// Changed-region reading of each frame against a full reading of the same frame by the same
// recogniser: the texts may differ by recognition noise only, and after the first frame only
// bands are read.
void expectSameAsFullReadings(const std::vector<std::vector<std::string>>& frames) {
  auto tesseract = std::make_shared<TesseractOCREngine>();
  auto counter = std::make_shared<WholeFrameCounter>(tesseract, hdLayout().height);
  ChangedRegionOCREngine engine(counter);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto screen = testing::renderTextScreen(frames[i], hdLayout());
    const std::string changed = testing::joinedLines(engine.recognizeFrame(*screen.image, kDisplay));
    const std::string full = testing::joinedLines(tesseract->recognizeText(*screen.image));
    EXPECT_LE(testing::characterErrorRate(full, changed), 0.01) << changed << "\n---- full reading:\n" << full;
    EXPECT_LE(testing::characterErrorRate(testing::joinedLines(frames[i]), changed), 0.02) << changed;
  }
  EXPECT_EQ(counter->wholeFrames, 1);
}

TEST(ChangedRegionOCREngineIntegrationTest, TypingReadsLikeFullReadings) {
  std::vector<std::vector<std::string>> frames;
  std::vector<std::string> lines;
  for (size_t i = 0; i < 18; ++i) lines.push_back(testing::documentLine(i));
  frames.push_back(lines);
  for (size_t i = 18; i < 21; ++i) {
    // A word at a time into a new line, then the next line.
    lines.push_back("Typed");
    frames.push_back(lines);
    lines.back() += " " + testing::documentLine(i);
    frames.push_back(lines);
  }
  expectSameAsFullReadings(frames);
}

TEST(ChangedRegionOCREngineIntegrationTest, AScrollingPanelUnderStillTextReadsLikeFullReadings) {
  std::vector<std::vector<std::string>> frames;
  for (size_t first = 0; first < 5; ++first) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < 18; ++i) lines.push_back(testing::documentLine(i));
    for (size_t i = 0; i < 8; ++i) lines.push_back("log " + testing::documentLine(100 + first + i));
    frames.push_back(std::move(lines));
  }
  expectSameAsFullReadings(frames);
}

const std::string editor[] = {"Notes from the planning call", "the release moves to Friday", "ask about the budget and the venue"};
const std::string terminal[] = {"$ git log --oneline", "a1b2 fix the build for Ilse Varga", "c3d4 merge from Oskar Lindqvist",
                                "e5f6 review by Marit Solberg", "$ make test"};

// An editor where a line is typed and, beside it, a terminal where a new line appears each frame,
// the terminal's lines `offset` rows lower than the editor's.
std::shared_ptr<const PixelImage> editorBesideTerminal(size_t typed, size_t terminalLines, int offset) {
  using testing::scenescreens::Canvas;
  Canvas canvas(1000, 400);
  canvas.fill({0.98, 0.98, 0.98}, 0, 0, 560, 400);
  canvas.fill({0.35, 0.35, 0.35}, 560, 0, 1, 400);
  canvas.fill({0.08, 0.08, 0.09}, 561, 0, 439, 400);
  canvas.font("DejaVu Sans", 15);
  for (size_t i = 0; i < 3; ++i) {
    const std::string line = i == 2 ? editor[i].substr(0, 10 + typed) : editor[i];
    canvas.text({0.1, 0.1, 0.1}, 20, 60 + 24.0 * static_cast<double>(i), line);
  }
  canvas.font("DejaVu Sans Mono", 14);
  for (size_t i = 0; i < terminalLines; ++i) {
    canvas.text({0.85, 0.85, 0.85}, 570, 60 + offset + 20.0 * static_cast<double>(i), terminal[i]);
  }
  return canvas.image();
}

std::set<std::string> wordsOf(const std::vector<OCRLine>& lines) {
  std::set<std::string> words;
  for (const OCRLine& line : lines) {
    std::istringstream in(line.text);
    for (std::string word; in >> word;) words.insert(word);
  }
  return words;
}

// A band is read in its own columns beside another band whose rows its edges would cut: read
// across the width, it read the upper or lower half of the other's glyphs as other letters, words
// on no line of the screen ("Felia ofllaw" for a name).
TEST(ChangedRegionOCREngineIntegrationTest, ALineAppearingBesideAChangedLineOffItsRowsIsNotReadByHalves) {
  auto tesseract = std::make_shared<TesseractOCREngine>();
  for (const int offset : {0, 2, 4, 6, 8, 10, 12}) {
    ChangedRegionOCREngine engine(tesseract);
    for (size_t step = 0; step < 5; ++step) {
      SCOPED_TRACE("terminal lines " + std::to_string(offset) + " rows lower, frame " + std::to_string(step));
      const auto frame = editorBesideTerminal(3 * step, 1 + step, offset);
      const std::set<std::string> changed = wordsOf(engine.recognizeFrame(*frame, kDisplay));
      const std::set<std::string> full = wordsOf(tesseract->recognizeText(*frame));
      // Words of the screen's lines are no misreading where the full reading happens to miss them.
      std::set<std::string> shown = full;
      for (const std::string& line : editor) shown.merge(wordsOf({OCRLine(line, 1.0f)}));
      for (const std::string& line : terminal) shown.merge(wordsOf({OCRLine(line, 1.0f)}));
      std::vector<std::string> unseen;
      std::set_difference(changed.begin(), changed.end(), shown.begin(), shown.end(), std::back_inserter(unseen));
      // Recognition noise may read a word or two otherwise.
      EXPECT_LE(unseen.size(), 2u) << ::testing::PrintToString(unseen);
    }
  }
}

// A terminal on a 1280 × 720 screen as a terminal user has it: a page of a long listing, then the
// screen cleared and two words shown under three empty lines, the prompt after them; a mostly
// empty page. Small monospaced text (a terminal's default 8 pt), in dark and light colours, the
// window maximised or on the left half beside a plain or graded desktop.
struct TerminalLook {
  const char* name;
  testing::scenescreens::Rgb paper, ink;
  bool half;
  bool gradedDesktop;
  testing::scenescreens::Rgb desktop = {0.12, 0.14, 0.2};
};

std::shared_ptr<const PixelImage> terminalScreen(const TerminalLook& look, const std::vector<std::string>& lines) {
  using testing::scenescreens::Canvas;
  Canvas canvas(1280, 720);
  const double width = look.half ? 640 : 1280;
  if (look.half) {
    for (int x = 640; x < 1280; x += 4) {
      const double lighter = look.gradedDesktop ? 1 + 2.0 * (x - 640) / 640.0 : 1;
      canvas.fill({look.desktop.r * lighter, look.desktop.g * lighter, look.desktop.b * lighter}, x, 0, 4, 720);
    }
  }
  canvas.fill(look.paper, 0, 0, width, 720);
  canvas.font("DejaVu Sans Mono", 10.67);
  for (size_t i = 0; i < lines.size(); ++i) canvas.text(look.ink, 4, 14 + 15.0 * static_cast<double>(i), lines[i]);
  return canvas.image();
}

std::vector<std::string> listing(size_t seed) {
  std::vector<std::string> lines = {"$ ls -la /usr/share/doc | head -40"};
  for (size_t k = 0; k < 40; ++k) {
    lines.push_back("drwxr-xr-x  2 root root  4096 Mar " + std::to_string(1 + (k * 7 + seed) % 28) + " 10:" +
                    std::to_string(10 + (k * 13) % 50) + " libdoc" + std::to_string(k * 3 + seed));
  }
  lines.push_back("$");
  return lines;
}

// Every pair of words shown after the screen was cleared is read from the frames read as bands
// after the listing, in every look; where a reading misses them, the next frame (the same
// pixels) reads them. Ordinary work where every word is found tells the log of no unread ink.
TEST(ChangedRegionOCREngineIntegrationTest, WordsShownOnAClearedTerminalAreRead) {
  const TerminalLook looks[] = {
      {"dark, maximised", {0.14, 0.14, 0.14}, {0.86, 0.86, 0.8}, false, false},
      {"light, maximised", {1, 1, 1}, {0, 0, 0}, false, false},
      {"dark, half beside a plain desktop", {0.14, 0.14, 0.14}, {0.86, 0.86, 0.8}, true, false},
      {"dark, half beside a graded desktop", {0.14, 0.14, 0.14}, {0.86, 0.86, 0.8}, true, true},
      {"light, half beside a graded desktop", {1, 1, 1}, {0, 0, 0}, true, true},
      // Its paper negated stays off white, the desktop's is made white: two papers and little ink.
      {"near black, half beside a dark blue desktop", {0.07, 0.07, 0.07}, {0.86, 0.86, 0.8}, true, false,
       {0.09, 0.22, 0.35}},
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"kelbrimaxo", "dunvortel"}, {"prasquine", "moltibrek"}, {"fenwarosk", "glimtaver"}};
  auto tesseract = std::make_shared<TesseractOCREngine>();
  for (const TerminalLook& look : looks) {
    std::vector<std::string> told;
    ChangedRegionOCREngine engine(tesseract, {}, [&](std::string_view line) { told.emplace_back(line); });
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto& [a, b] = pairs[k];
      SCOPED_TRACE(std::string(look.name) + ", " + a + " " + b);
      engine.recognizeFrame(*terminalScreen(look, listing(k)), kDisplay);
      const auto cleared = terminalScreen(look, {"", "", "", a + " " + b, "$"});
      std::string read = testing::joinedLines(engine.recognizeFrame(*cleared, kDisplay));
      read += testing::joinedLines(engine.recognizeFrame(*cleared, kDisplay));
      EXPECT_NE(read.find(a), std::string::npos) << read;
      EXPECT_NE(read.find(b), std::string::npos) << read;
    }
    EXPECT_TRUE(told.empty()) << look.name << ": " << ::testing::PrintToString(told);
  }
}

// The other way of reading finds the words of a mostly empty near-black terminal beside a dark
// desktop in a band across the frame's width, where the usual reading found none: the terminal's
// paper, negated, stays off white while the desktop's is made white, and with so little ink the
// recogniser's one threshold fell between the two papers. The changed-region reader reads them
// from a first frame, whose whole reading gives no line.
TEST(ChangedRegionOCREngineIntegrationTest, AnotherWayReadsAMostlyEmptyTerminalBesideADarkDesktop) {
  const TerminalLook look{"near black beside dark blue", {0.07, 0.07, 0.07}, {0.86, 0.86, 0.8}, true, false, {0.09, 0.22, 0.35}};
  const auto screen = terminalScreen(look, {"", "", "", "vostrapen ylmerond", "$"});
  auto engine = std::make_shared<TesseractOCREngine>();
  const std::string band = testing::joinedLines(engine->recognizeRowsOtherwise(*screen, 40, 80));
  const std::string frame = testing::joinedLines(ChangedRegionOCREngine(engine).recognizeFrame(*screen, kDisplay));
  // With a window's light title bar over the terminal, as GNOME draws it, in the whole frame.
  testing::scenescreens::Canvas titled(1280, 720);
  titled.fill({0.09, 0.22, 0.35}, 640, 0, 640, 720);
  titled.fill({0.07, 0.07, 0.07}, 0, 0, 640, 720);
  titled.fill({0.87, 0.87, 0.84}, 0, 0, 640, 26);
  titled.font("DejaVu Sans", 13);
  titled.text({0.15, 0.15, 0.15}, 8, 18, "foot");
  titled.font("DejaVu Sans Mono", 10.67);
  titled.text({0.86, 0.86, 0.8}, 2, 80, "vostrapen ylmerond");
  titled.text({0.86, 0.86, 0.8}, 2, 95, "$");
  const auto titledScreen = titled.image();
  const std::string whole = testing::joinedLines(engine->recognizeRowsOtherwise(*titledScreen, 0, titledScreen->height()));
  for (const std::string& read : {band, frame, whole}) {
    EXPECT_NE(read.find("vostrapen"), std::string::npos) << read;
    EXPECT_NE(read.find("ylmerond"), std::string::npos) << read;
  }
}

}  // namespace
}  // namespace orlume
