#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/InMemoryFrameGrabber.hpp"

namespace orlume {
namespace {

// Answers each listing with the next queued set of windows (the last one repeats), or throws;
// tells that the windows changed after an answer when the next queued answer differs from it.
class ScriptedLocator final : public OwnWindowLocator {
 public:
  explicit ScriptedLocator(std::deque<std::vector<ScreenRect>> answers) : answers_(std::move(answers)) {}
  bool unchangedSinceLastAnswer() override { return answers_.front() == last_; }
  std::vector<ScreenRect> ownWindowsOn(uint32_t cgDisplayID) override {
    displays.push_back(cgDisplayID);
    if (fails) throw std::runtime_error("window tree unreadable");
    last_ = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return last_;
  }
  std::vector<uint32_t> displays;
  bool fails = false;

 private:
  std::deque<std::vector<ScreenRect>> answers_;
  std::vector<ScreenRect> last_;
};

// A 10 × 6 frame whose every pixel has its own colour, so a change anywhere shows.
FramePixels patterned() {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) bytes.insert(bytes.end(), {uint8_t(x * 20), uint8_t(y * 40), uint8_t(7), 255});
  }
  return FramePixels{PixelImage::make(10, 6, 40, std::move(bytes))};
}

bool isMasked(const PixelImage& image, int64_t x, int64_t y) {
  const uint8_t* p = image.pixel(x, y);
  return p[0] == MaskingFrameGrabber::maskTone && p[1] == MaskingFrameGrabber::maskTone &&
         p[2] == MaskingFrameGrabber::maskTone && p[3] == 255;
}

// Which pixels of the 10 × 6 frame are masked, as rows of '#' (masked) and '.' (kept).
std::vector<std::string> maskMap(const FramePixels& frame) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < frame.height(); ++y) {
    std::string row;
    for (int64_t x = 0; x < frame.width(); ++x) row += isMasked(*frame.image, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(MaskingFrameGrabberTest, PaintsOverTheAppsWindowsAndKeepsTheRestOfTheFrame) {
  struct Case {
    const char* what;
    std::vector<ScreenRect> before;
    std::vector<ScreenRect> after;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one window inside the frame", {{2, 1, 3, 2}}, {{2, 1, 3, 2}},
       {"..........", "..###.....", "..###.....", "..........", "..........", ".........."}},
      {"a window reaching past the frame's edges is clipped", {{-3, 4, 5, 9}}, {{-3, 4, 5, 9}},
       {"..........", "..........", "..........", "..........", "##........", "##........"}},
      {"a window that moved while the frame was read is masked at both places", {{0, 0, 2, 1}}, {{8, 5, 2, 1}},
       {"##........", "..........", "..........", "..........", "..........", "........##"}},
      {"a popup that opened while the frame was read", {}, {{6, 2, 1, 1}},
       {"..........", "..........", "......#...", "..........", "..........", ".........."}},
      {"a window wholly off this display, or empty, masks nothing", {{20, 0, 5, 5}, {1, 1, 0, 4}}, {},
       {"..........", "..........", "..........", "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    auto inner = std::make_shared<testing::InMemoryFrameGrabber>(patterned());
    auto locator = std::make_shared<ScriptedLocator>(std::deque<std::vector<ScreenRect>>{c.before, c.after});
    MaskingFrameGrabber grabber(inner, locator);
    const FramePixels frame = grabber.grab(7);
    EXPECT_EQ(maskMap(frame), c.expected) << c.what;
    // The windows are listed again only when they changed while the frame was read.
    const std::vector<uint32_t> listings = c.before == c.after ? std::vector<uint32_t>{7} : std::vector<uint32_t>{7, 7};
    EXPECT_EQ(locator->displays, listings) << c.what;
    EXPECT_EQ(inner->requests(), (std::vector<uint32_t>{7})) << c.what;
    // Every pixel outside the windows is the grabbed one.
    const FramePixels original = patterned();
    for (int64_t y = 0; y < 6; ++y) {
      for (int64_t x = 0; x < 10; ++x) {
        if (c.expected[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#') continue;
        EXPECT_EQ(std::memcmp(frame.image->pixel(x, y), original.image->pixel(x, y), 4), 0) << c.what;
      }
    }
  }
}

TEST(MaskingFrameGrabberTest, AFrameWithoutTheAppsWindowsIsHandedOnAsGrabbed) {
  const FramePixels grabbed = patterned();
  EXPECT_EQ(MaskingFrameGrabber::masked(grabbed, {}).image, grabbed.image);
  EXPECT_EQ(MaskingFrameGrabber::masked(grabbed, {{10, 0, 4, 4}}).image, grabbed.image);
}

TEST(MaskingFrameGrabberTest, AFrameNobodyElseHoldsIsMaskedInItsOwnMemoryAndAHeldOneIsLeftAlone) {
  FramePixels own = patterned();
  const uint8_t* memory = own.image->bytes().data();
  const FramePixels masked = MaskingFrameGrabber::masked(std::move(own), {{2, 1, 3, 2}});
  EXPECT_EQ(masked.image->bytes().data(), memory) << "a whole frame copied for a few grey pixels";
  EXPECT_EQ(maskMap(masked)[1], "..###.....");

  const FramePixels held = patterned();
  FramePixels handed = held;
  const FramePixels copy = MaskingFrameGrabber::masked(std::move(handed), {{2, 1, 3, 2}});
  EXPECT_EQ(maskMap(copy)[1], "..###.....");
  EXPECT_EQ(maskMap(held)[1], "..........") << "the other holder's frame changed under it";
}

TEST(MaskingFrameGrabberTest, AFrameWhoseWindowsCannotBeListedIsNotHandedOn) {
  auto inner = std::make_shared<testing::InMemoryFrameGrabber>(patterned());
  auto locator = std::make_shared<ScriptedLocator>(std::deque<std::vector<ScreenRect>>{{}});
  locator->fails = true;
  MaskingFrameGrabber grabber(inner, locator);
  EXPECT_THROW(grabber.grab(0), std::runtime_error);
  EXPECT_THROW((void)MaskingFrameGrabber(nullptr, locator), std::invalid_argument);
  EXPECT_THROW((void)MaskingFrameGrabber(inner, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace orlume
