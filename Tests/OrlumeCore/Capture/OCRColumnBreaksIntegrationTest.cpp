// Windows side by side read by the real recogniser: the names in one window's lines and title bar
// are found whole, and never run on into the words of the window beside them.
#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Knowledge/NameTagger.hpp"
#include "Support/SceneScreens.hpp"

namespace orlume {
namespace {

using testing::scenescreens::Canvas;
using testing::scenescreens::Rgb;

struct Pane {
  Rgb paper, ink, titleBar, titleInk;
  std::string title;
  std::vector<std::string> lines;
};

// Two windows that meet at `split`, each with a title bar and lines of text from its left edge;
// the left window's lines and title run up to its right edge.
std::shared_ptr<const PixelImage> sideBySide(const Pane& left, const Pane& right, int split) {
  constexpr int width = 1000, height = 300, title = 26;
  Canvas canvas(width, height);
  for (const auto& [pane, x0, x1] : {std::tuple{&left, 0, split}, std::tuple{&right, split + 1, width}}) {
    canvas.fill(pane->titleBar, x0, 0, x1 - x0, title);
    canvas.fill(pane->paper, x0, title, x1 - x0, height - title);
  }
  canvas.fill({0.35, 0.35, 0.35}, split, 0, 1, height);  // the border between them
  const auto rightAligned = [&](Rgb ink, double baseline, const std::string& text) {
    canvas.text(ink, split - 4 - canvas.textWidth(text), baseline, text);
  };
  canvas.font("DejaVu Sans", 13, true);
  rightAligned(left.titleInk, 18, left.title);
  canvas.text(right.titleInk, split + 6, 18, right.title);
  canvas.font("DejaVu Sans", 15);
  for (size_t i = 0; i < left.lines.size(); ++i) rightAligned(left.ink, 60 + 24.0 * static_cast<double>(i), left.lines[i]);
  for (size_t i = 0; i < right.lines.size(); ++i) {
    canvas.text(right.ink, split + 6, 60 + 24.0 * static_cast<double>(i), right.lines[i]);
  }
  return canvas.image();
}

TEST(OCRColumnBreaksIntegrationTest, NamesAtAWindowsEdgeDoNotRunIntoTheNeighboursWords) {
  const Pane editor{{0.98, 0.98, 0.98}, {0.1, 0.1, 0.1}, {0.85, 0.85, 0.85}, {0.1, 0.1, 0.1}, "agenda for Jonas",
                    {"Minutes sent by Greta Vandermolen", "The draft was checked by Ingrid Saltonstall"}};
  const Pane terminal{{0.08, 0.08, 0.09}, {0.85, 0.85, 0.85}, {0.2, 0.2, 0.2}, {0.9, 0.9, 0.9}, "Brackwater deploy",
                      {"Querying the build cache", "Hollowell staging is ready"}};
  auto engine = std::make_shared<TesseractOCREngine>();
  const auto frame = sideBySide(editor, terminal, 560);
  std::string text;
  std::string unbroken;
  for (const OCRLine& line : engine->recognizeText(*frame)) {
    text += OCRColumnBreaks::separated(line, *frame) + "\n";
    unbroken += line.text + "\n";
  }
  std::vector<std::string> people;
  for (const ExtractedEntity& entity : NameTagger().tag(text)) {
    if (entity.kind == EntityKind::person) people.push_back(entity.name);
  }
  // The title bars may or may not be read; a name read there is the left one's alone.
  const std::set<std::string> whole = {"Jonas", "Greta Vandermolen", "Ingrid Saltonstall"};
  for (const std::string& person : people) EXPECT_TRUE(whole.contains(person)) << person << "\n" << text;
  for (const char* name : {"Greta Vandermolen", "Ingrid Saltonstall"}) {
    EXPECT_NE(std::find(people.begin(), people.end(), name), people.end()) << name << "\n" << text << "---- as read:\n"
                                                                           << unbroken;
  }
}

// A line of text, and the glyph of it (by byte) that an edge cuts through, `left` of its width
// on the left of the edge; `piece` holds letters of the word cut there that stay in sight, which
// no name found may hold.
struct CutLine {
  std::string text;
  size_t cutIn;
  std::string piece;
  double left = 0.5;
};

enum class Over { rightPart, leftPart, screenRight, screenLeft };

// A light editor and a dark terminal, one window laid over part of the other, or one window
// cut by the screen's edge; `cut` lines are drawn so that the edge at `split` cuts their glyph.
std::shared_ptr<const PixelImage> cutLayout(Over over, const std::vector<CutLine>& cut, const std::vector<std::string>& other,
                                            int split) {
  constexpr int width = 900, height = 260;
  const Rgb paper{0.98, 0.98, 0.98}, ink{0.1, 0.1, 0.1}, dark{0.08, 0.08, 0.09}, light{0.85, 0.85, 0.85};
  const bool darkUnder = over == Over::leftPart;
  const int frameWidth = over == Over::screenRight ? split : width;
  const int shift = over == Over::screenLeft ? split : 0;  // the frame starts this far into the drawing
  Canvas canvas(width, height);
  canvas.fill(darkUnder ? dark : paper, 0, 0, width, height);
  canvas.font("DejaVu Sans", 15);
  for (size_t i = 0; i < cut.size(); ++i) {
    const CutLine& line = cut[i];
    const double x = split - canvas.textWidth(line.text.substr(0, line.cutIn)) -
                     canvas.textWidth(line.text.substr(line.cutIn, 1)) * line.left;
    canvas.text(darkUnder ? light : ink, x, 40 + 26.0 * static_cast<double>(i), line.text);
  }
  if (over == Over::rightPart || over == Over::leftPart) {
    const int x0 = over == Over::rightPart ? split : 0, x1 = over == Over::rightPart ? width : split;
    canvas.fill(darkUnder ? paper : dark, x0, 0, x1 - x0, height);
    for (size_t i = 0; i < other.size(); ++i) {
      canvas.text(darkUnder ? ink : light, x0 + 8, 40 + 26.0 * static_cast<double>(i), other[i]);
    }
  }
  const auto whole = canvas.image();
  if (frameWidth == width && shift == 0) return whole;
  // The screen shows only part of the drawing.
  const int64_t w = frameWidth - shift;
  const size_t stride = static_cast<size_t>(w) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(stride * height);
  for (int64_t y = 0; y < height; ++y) {
    std::copy_n(whole->pixel(shift, y), stride, &bytes[static_cast<size_t>(y) * stride]);
  }
  return PixelImage::make(w, height, stride, std::move(bytes));
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(OCRColumnBreaksIntegrationTest, AWordAnEdgeCutsNamesNobodyWhereverTheEdgeIs) {
  const struct {
    const char* name;
    Over over;
    int split;
    std::vector<CutLine> cut;
    std::vector<std::string> other;
    std::set<std::string> found;  // whole names in sight that must still be found
  } layouts[] = {
      {"a terminal laid over the editor's right part", Over::rightPart, 420,
       {{"Hi Ravensworthy, the notes are in", 9, "raven"},
        {"Cc: Ottoline Brannaghmore", 18, "brann"},
        {"Signed off by Greta Vandermolen", 25, "vand"}},
       {"deploy finished in 4s", "cache warm"},
       {"Greta"}},
      {"an editor laid over the terminal's left part", Over::leftPart, 300,
       {{"MacGillivray said the build is green", 2, "illivray", 0.8}, {"TerBrugge said it builds", 2, "brugge", 0.8}},
       {"Notes for Monday", "Agenda"},
       {}},
      {"the screen's right edge", Over::screenRight, 520,
       {{"Thanks Quenbyfield", 11, "quen"}, {"Attendees: Ingrid Saltonstall", 23, "salt"}},
       {},
       {"Ingrid"}},
      {"the screen's left edge", Over::screenLeft, 60,
       {{"McAllisterby said hello", 1, "allister"}, {"VanOsterhout said it again", 2, "oster"}},
       {},
       {}},
  };
  auto engine = std::make_shared<TesseractOCREngine>();
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const auto frame = cutLayout(layout.over, layout.cut, layout.other, layout.split);
    std::string text, asRead;
    for (const OCRLine& line : engine->recognizeText(*frame)) {
      text += OCRColumnBreaks::separated(line, *frame) + "\n";
      asRead += line.text + "\n";
    }
    const auto names = [](const std::string& of) {
      std::vector<std::string> found;
      for (const ExtractedEntity& entity : NameTagger().tag(of)) {
        if (entity.kind == EntityKind::person || entity.kind == EntityKind::organization || entity.kind == EntityKind::place) {
          found.push_back(lowered(entity.name));
        }
      }
      return found;
    };
    const std::vector<std::string> now = names(text), before = names(asRead);
    int piecesNamedBefore = 0;
    for (const CutLine& line : layout.cut) {
      for (const std::string& name : now) EXPECT_EQ(name.find(line.piece), std::string::npos) << name << "\n" << text;
      piecesNamedBefore += std::any_of(before.begin(), before.end(),
                                       [&](const std::string& name) { return name.find(line.piece) != std::string::npos; });
    }
    for (const std::string& name : layout.found) {
      EXPECT_NE(std::find(now.begin(), now.end(), lowered(name)), now.end()) << name << "\n" << text;
    }
    // The layout shows the fault: read without the marks, some piece is (part of) a name.
    EXPECT_GT(piecesNamedBefore, 0) << asRead << "---- now:\n" << text;
  }
}

}  // namespace
}  // namespace orlume
