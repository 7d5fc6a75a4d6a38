// What the log tells of unread ink on a real desktop: windows under openbox on Xvfb, their
// frames' title-bar buttons and handle grips beside their text, read by the real recogniser the
// way the daemon reads a display's frames. Ink the recogniser gives no text for is read again
// with every frame; only ink shaped like text is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/DecorationScreens.hpp"
#include "Support/ScreenPicture.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

// The recogniser, counting how often ink it gave no line for is read another way.
class CountingReader final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage& image) override { return engine_.recognizeText(image); }
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override {
    return engine_.recognizeRows(image, top, bottom);
  }
  std::vector<OCRLine> recognizeRowsOtherwise(const PixelImage& image, int64_t top, int64_t bottom) override {
    ++otherwise;
    return engine_.recognizeRowsOtherwise(image, top, bottom);
  }
  int otherwise = 0;

 private:
  TesseractOCREngine engine_;
};

bool holds(const std::vector<OCRLine>& lines, const std::string& word) {
  return std::any_of(lines.begin(), lines.end(), [&](const OCRLine& line) { return line.text.find(word) != std::string::npos; });
}

// Windows framed by openbox, one with text, one without, then moved and activated as a person
// moves and picks them: each frame's buttons and grips, at each new place and drawn active or
// not, are read again while the recogniser gives them no text, and the log tells of none of it.
TEST(UnreadInkIntegrationTest, AWindowManagersFramesAreReadAgainYetNotTold) {
  testing::XvfbServer x(testing::XvfbServer::Options{.screen = "1024x768x24"});
  ASSERT_TRUE(x.windowManagerRunning());
  testing::X11TestWindow text({.display = x.display(), .x = 40, .y = 60, .width = 460, .height = 160,
                               .title = "Notes", .textLines = {"Quarterly budget review", "Tracking parcel"},
                               .fontPixels = 24});
  testing::X11TestWindow plain({.display = x.display(), .x = 560, .y = 320, .width = 360, .height = 240,
                                .title = "Picture"});
  ASSERT_TRUE(testing::waitForCondition([&] { return text.isViewable() && plain.isViewable(); }, 30s, 100ms));

  std::vector<std::string> said;
  auto reader = std::make_shared<CountingReader>();
  ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
  // Four frames of a still screen: what gave no text is read again at each after the first (which
  // also reads again what the screen before left unread).
  const auto readFrames = [&](const PixelImage& screen, const char* name) {
    testing::saveScreenPicture(screen, "unread-ink", name);
    int first = 0;
    for (int f = 1; f <= 4; ++f) {
      const int before = reader->otherwise;
      const std::vector<OCRLine> lines = engine.recognizeFrame(screen, 1);
      EXPECT_TRUE(holds(lines, "budget")) << name << ", frame " << f;
      if (f == 2) first = reader->otherwise - before;
      if (f > 2) EXPECT_EQ(reader->otherwise - before, first) << name << ", frame " << f;
    }
    return first;
  };
  const auto opened = testing::settledScreen(x);
  ASSERT_TRUE(opened) << "the screen never settled";
  const int unreadOpened = readFrames(*opened, "opened");

  text.moveTo(120, 380);
  plain.moveTo(600, 40);
  std::shared_ptr<const PixelImage> moved;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        moved = testing::settledScreen(x);
        return moved && !std::ranges::equal(moved->bytes(), opened->bytes());
      },
      30s, 200ms));
  const int unreadMoved = readFrames(*moved, "moved");

  // The window opened first made active, as a click on it does: its frame is drawn the active
  // way, the other's the inactive way.
  text.activate();
  std::shared_ptr<const PixelImage> activated;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        activated = testing::settledScreen(x);
        return activated && !std::ranges::equal(activated->bytes(), moved->bytes());
      },
      30s, 200ms));
  const int unreadActivated = readFrames(*activated, "activated");

  EXPECT_GT(unreadOpened, 0) << "the frames' buttons and grips give the recogniser no text";
  EXPECT_GT(unreadMoved, 0) << "the frames' buttons and grips give the recogniser no text";
  EXPECT_GT(unreadActivated, 0) << "the frames' buttons and grips give the recogniser no text";
  EXPECT_TRUE(said.empty()) << said.front();
}

// A page with a picture of coloured noise and a paragraph of print too small to read well, read
// by the real recogniser frame after frame: the noise, which it reads into scraps of letters, is
// not told as ink that may be text, and no word it gives no confidence at all is kept as the
// screen's text, while the page's ordinary lines are.
TEST(UnreadInkIntegrationTest, NoisePicturesAreNotToldAndMadeUpWordsAreNotKept) {
  using namespace orlume::testing;
  const auto screen = drawnScreen(1280, 600, [](cairo_t* cr) {
    words("Quarterly budget review for the harbour office", 40, 60, 22)(cr);
    unsigned state = 11;
    const auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return static_cast<double>((state >> 16) & 0xff) / 255.0;
    };
    for (int y = 120; y < 360; ++y) {
      for (int x = 700; x < 1020; ++x) {
        cairo_set_source_rgb(cr, next(), next(), next());
        cairo_rectangle(cr, x, y, 1, 1);
        cairo_fill(cr);
      }
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const char* small[] = {"The quarterly review of the harbour office is on Tuesday at the north gate.",
                           "All staff should read the safety notes before the audit begins in the east wing.",
                           "Questions about the new parking rules go to the facilities desk by Friday."};
    for (int i = 0; i < 3; ++i) words(small[i], 40, 420 + i * 8, 5)(cr);
  });
  saveScreenPicture(*screen, "unread-ink", "noise-and-small-print");
  std::vector<std::string> said;
  ChangedRegionOCREngine engine(std::make_shared<TesseractOCREngine>(), {}, [&](std::string_view line) { said.emplace_back(line); });
  for (int f = 1; f <= 4; ++f) {
    const std::vector<OCRLine> kept = OCRJobHandler::keptLines(engine.recognizeFrame(*screen, 1), 0.3f);
    EXPECT_TRUE(holds(kept, "budget")) << "frame " << f;
    for (const OCRLine& line : kept) {
      for (const OCRWord& word : line.words) {
        EXPECT_TRUE(word.hasConfidence()) << line.text.substr(word.byteStart, word.byteEnd - word.byteStart) << " in " << line.text;
      }
    }
  }
  // A place told that stands in the noise picture's columns and rows.
  for (const std::string& line : said) {
    for (size_t at = line.find(" px at "); at != std::string::npos; at = line.find(" px at ", at + 1)) {
      const int x = std::stoi(line.substr(at + 7)), y = std::stoi(line.substr(line.find(',', at) + 1));
      EXPECT_FALSE(x >= 690 && x < 1020 && y >= 110 && y < 360) << line;
    }
  }
}

}  // namespace
}  // namespace orlume
