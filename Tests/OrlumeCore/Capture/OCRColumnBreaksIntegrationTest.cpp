// Windows side by side read by the real recogniser: the names in one window's lines and title bar
// are found whole, and never run on into the words of the window beside them.
#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace orlume
