// A narrow terminal wraps words where its columns end, a month's name and a town's among them,
// and the real recogniser reads each piece on a line of its own. Read as the daemon reads a
// frame (the recogniser, the sure words, the column breaks, the lines joined) and enriched as
// the daemon enriches stored text, no piece names a person or a place, nor is part of a name,
// and the whole name in the same window is still found.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "Support/SceneScreens.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using testing::scenescreens::Canvas;
using testing::scenescreens::Rgb;

// The daemon's bar for a recognised line.
constexpr float kMinConfidence = 0.3f;

// A terminal of `columns` columns showing `text` as a terminal does: cut into rows of exactly
// that many characters wherever a word stands, the rest on the next row.
std::shared_ptr<const PixelImage> narrowTerminal(const std::string& text, size_t columns, const char* font, bool dark) {
  constexpr int width = 700, height = 360;
  const Rgb paper = dark ? Rgb{0.08, 0.08, 0.09} : Rgb{0.98, 0.98, 0.97};
  const Rgb ink = dark ? Rgb{0.86, 0.86, 0.86} : Rgb{0.1, 0.1, 0.1};
  Canvas canvas(width, height);
  canvas.fill({0.3, 0.34, 0.4}, 0, 0, width, height);  // the desktop
  canvas.font(font, 17);
  const double columnWidth = canvas.textWidth("M");
  canvas.fill(paper, 60, 40, columnWidth * static_cast<double>(columns) + 16, height - 80);
  std::vector<std::string> rows;
  size_t from = 0;
  while (from < text.size()) {
    const size_t newline = text.find('\n', from);
    const size_t end = std::min(newline == std::string::npos ? text.size() : newline, from + columns);
    rows.push_back(text.substr(from, end - from));
    from = end < text.size() && text[end] == '\n' ? end + 1 : end;
  }
  for (size_t i = 0; i < rows.size(); ++i) canvas.text(ink, 68, 68 + 26.0 * static_cast<double>(i), rows[i]);
  return canvas.image();
}

TEST(WrappedWordNamesIntegrationTest, AWordANarrowTerminalWrapsNamesNobodyAndNowhere) {
  // 25 columns: "September", "Washington" and "Saltonstall" break after "Septemb", "Washing"
  // and "Salton"; the last line fits.
  const std::string text =
      "Our conference in September, see the notes\n"
      "Ask the office in Washington about it\n"
      "Reviewed by Ingrid Saltonstall\n"
      "Cc: Greta Vandermolen\n";
  auto engine = std::make_shared<TesseractOCREngine>();
  const NLEnrichmentEngine enrichment;
  for (const char* font : {"DejaVu Sans Mono", "Nimbus Mono PS"}) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(font) + (dark ? ", dark" : ", light"));
      const auto frame = narrowTerminal(text, 25, font, dark);
      std::string stored;
      for (const OCRLine& line : OCRJobHandler::keptLines(engine->recognizeText(*frame), kMinConfidence)) {
        stored += (stored.empty() ? "" : "\n") + OCRColumnBreaks::separated(line, *frame);
      }
      // The pieces stand where the case needs them: at the end of one line, their rest opening the next.
      ASSERT_NE(stored.find("Septemb\ner"), std::string::npos) << stored;
      ASSERT_NE(stored.find("Washing\nton"), std::string::npos) << stored;
      std::vector<std::string> names;
      for (const ExtractedEntity& entity : enrichment.extract(stored)) {
        if (entity.kind == EntityKind::person || entity.kind == EntityKind::place ||
            entity.kind == EntityKind::organization) {
          names.push_back(entity.name);
        }
      }
      // The given name before the cut stands, as before a window's edge.
      EXPECT_EQ(names, (std::vector<std::string>{"Ingrid", "Greta Vandermolen"})) << stored;
    }
  }
}

// The same in a real terminal (xterm of 25 columns on an X display), which wraps the lines
// itself, grabbed from the screen and read as the daemon reads a display's first frame.
TEST(WrappedWordNamesIntegrationTest, ANarrowXtermsWrappedWordsNameNobodyAndNowhere) {
  using namespace std::chrono_literals;
  testing::XvfbServer server;
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = server.display()});
  auto engine = std::make_shared<TesseractOCREngine>();
  const NLEnrichmentEngine enrichment;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    testing::TerminalWindow terminal(server, {.font = "DejaVu Sans Mono", .points = 14, .dark = dark, .x = 120,
                                              .y = 90, .columns = 25, .rows = 10, .title = "Notes"});
    terminal.write(
        "Our conference in September, see the notes\r\n"
        "Ask the office in Washington about it\r\n"
        "Reviewed by Ingrid Saltonstall\r\n"
        "Cc: Greta Vandermolen\r\n");
    // The screen once the terminal has drawn everything.
    std::shared_ptr<const PixelImage> previous, screen;
    testing::waitForCondition(
        [&] {
          auto current = grabber.grab(ContextProvider::mainDisplayID).image;
          const bool same = previous && std::ranges::equal(previous->bytes(), current->bytes()) &&
                            ChangedRegionOCREngine(engine).recognizeFrame(*current, 1).size() >= 8;
          previous = std::move(current);
          if (same) screen = previous;
          return same;
        },
        20s, 300ms);
    ASSERT_NE(screen, nullptr) << "the terminal never showed its lines";
    ChangedRegionOCREngine changed(engine);
    std::string stored;
    for (const OCRLine& line : OCRJobHandler::keptLines(changed.recognizeFrame(*screen, 1), kMinConfidence)) {
      stored += (stored.empty() ? "" : "\n") + OCRColumnBreaks::separated(line, *screen);
    }
    ASSERT_NE(stored.find("Septemb\ner"), std::string::npos) << stored;
    std::vector<std::string> names;
    for (const ExtractedEntity& entity : enrichment.extract(stored)) {
      if (entity.kind == EntityKind::person || entity.kind == EntityKind::place ||
          entity.kind == EntityKind::organization) {
        names.push_back(entity.name);
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ingrid", "Greta Vandermolen"})) << stored;
  }
}

// A window laid over another one's right part, its edge at every place in "Friday" and
// "September" from just after their first three letters to just before their last: whatever the
// recogniser makes of the piece left in sight, after "by" or "in", it names no person and no
// place, and the whole name on the next line is found.
TEST(WrappedWordNamesIntegrationTest, AWeekdayOrMonthAWindowCutsNamesNobodyAndNowhere) {
  auto engine = std::make_shared<TesseractOCREngine>();
  const NLEnrichmentEngine enrichment;
  const std::vector<std::pair<std::string, std::string>> cuts = {{"Review due by ", "Friday"},
                                                                 {"Conference in ", "September"}};
  for (const auto& [before, word] : cuts) {
    for (size_t kept = 3; kept + 1 < word.size(); ++kept) {
      SCOPED_TRACE(before + word.substr(0, kept) + "|");
      constexpr int width = 900, height = 200;
      Canvas canvas(width, height);
      canvas.fill({0.98, 0.98, 0.98}, 0, 0, width, height);
      canvas.font("DejaVu Sans", 15);
      const double x = 40;
      canvas.text({0.1, 0.1, 0.1}, x, 50, before + word + ", 12 tasks left");
      canvas.text({0.1, 0.1, 0.1}, x, 80, "Cc: Greta Vandermolen");
      // The window over the rest starts right after the letters kept in sight.
      const int edge = static_cast<int>(x + canvas.textWidth(before + word.substr(0, kept)));
      canvas.fill({0.08, 0.08, 0.09}, edge, 0, width - edge, 66);
      canvas.text({0.85, 0.85, 0.85}, edge + 10, 50, "deploy finished in 4s");
      const auto frame = canvas.image();
      std::string stored;
      for (const OCRLine& line : OCRJobHandler::keptLines(engine->recognizeText(*frame), kMinConfidence)) {
        stored += (stored.empty() ? "" : "\n") + OCRColumnBreaks::separated(line, *frame);
      }
      std::vector<std::string> names;
      for (const ExtractedEntity& entity : enrichment.extract(stored)) {
        if (entity.kind == EntityKind::person || entity.kind == EntityKind::place ||
            entity.kind == EntityKind::organization) {
          names.push_back(entity.name);
        }
      }
      EXPECT_EQ(names, std::vector<std::string>{"Greta Vandermolen"}) << stored;
    }
  }
}

}  // namespace
}  // namespace orlume
