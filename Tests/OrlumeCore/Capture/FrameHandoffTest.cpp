#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {
namespace {

FramePixels frameOf(int64_t side, uint8_t shade = 0) { return {PixelImage::filled(side, side, shade, shade, shade)}; }

TEST(PixelImage, RejectsSidesAndStridesThatCannotHoldTheRows) {
  EXPECT_THROW(PixelImage::make(0, 1, 4, std::vector<uint8_t>(4)), std::invalid_argument);
  EXPECT_THROW(PixelImage::make(1, -1, 4, std::vector<uint8_t>(4)), std::invalid_argument);
  EXPECT_THROW(PixelImage::make(2, 1, 7, std::vector<uint8_t>(8)), std::invalid_argument);
  EXPECT_THROW(PixelImage::make(2, 2, 8, std::vector<uint8_t>(15)), std::invalid_argument);
  const auto padded = PixelImage::make(2, 2, 12, std::vector<uint8_t>(24, 7));
  EXPECT_EQ(padded->byteSize(), 24u);
  EXPECT_EQ(padded->pixel(1, 1) - padded->bytes().data(), 16);
}

TEST(FrameBuffer, TakeRemovesAndReplacedIdsCountOnce) {
  FrameBuffer buffer;
  EXPECT_FALSE(buffer.take(1).has_value());

  const FramePixels first = frameOf(2, 1);
  const FramePixels second = frameOf(3, 2);
  buffer.put(1, first);
  buffer.put(1, second);
  EXPECT_EQ(buffer.count(), 1u);
  EXPECT_EQ(buffer.byteSize(), second.byteSize());
  EXPECT_TRUE(buffer.contains(1));

  const auto taken = buffer.take(1);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->image, second.image);
  EXPECT_FALSE(buffer.take(1).has_value());
  EXPECT_EQ(buffer.count(), 0u);
  EXPECT_EQ(buffer.byteSize(), 0u);
}

TEST(FrameBuffer, AccessibilityLinesAreKeptBesideFramesWithoutCounting) {
  FrameBuffer buffer;
  buffer.put(5, frameOf(2));
  buffer.putAXText(5, {OCRLine("first", 1.0f), OCRLine("second", 1.0f)});
  buffer.putAXText(5, {OCRLine("replaced", 1.0f)});
  EXPECT_EQ(buffer.count(), 1u);

  const auto lines = buffer.takeAXText(5);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, std::vector<OCRLine>{OCRLine("replaced", 1.0f)});
  EXPECT_FALSE(buffer.takeAXText(5).has_value());
  EXPECT_TRUE(buffer.contains(5));
}

TEST(FrameBuffer, DiscardRemovesTheFrameAndItsLines) {
  FrameBuffer buffer;
  buffer.put(9, frameOf(2));
  buffer.putAXText(9, {OCRLine("secret", 1.0f)});
  buffer.discard(9);
  buffer.discard(10);  // nothing held: no effect
  EXPECT_EQ(buffer.count(), 0u);
  EXPECT_EQ(buffer.byteSize(), 0u);
  EXPECT_FALSE(buffer.takeAXText(9).has_value());
}

TEST(FrameBuffer, DropsOldestFramesBeyondTheCountWithOneLinePerBurst) {
  std::vector<std::string> lines;
  FrameBuffer buffer({.maxFrames = 2, .maxBytes = 1 << 20}, [&](std::string_view l) { lines.emplace_back(l); });
  buffer.put(1, frameOf(2));
  buffer.putAXText(1, {OCRLine("old", 1.0f)});
  buffer.put(2, frameOf(2));
  buffer.put(3, frameOf(2));
  buffer.put(4, frameOf(2));
  EXPECT_EQ(buffer.count(), 2u);
  EXPECT_FALSE(buffer.contains(1));
  EXPECT_FALSE(buffer.contains(2));
  EXPECT_FALSE(buffer.takeAXText(1).has_value()) << "lines go with their frame";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("frame buffer over its limit"), std::string::npos);
  EXPECT_NE(lines[0].find("moment 1"), std::string::npos);

  // OCR catching up ends the burst; the next drop is logged again.
  ASSERT_TRUE(buffer.take(3).has_value());
  buffer.put(5, frameOf(2));
  buffer.put(6, frameOf(2));
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(buffer.contains(5));
  EXPECT_TRUE(buffer.contains(6));
}

TEST(FrameBuffer, DropsByBytesButAlwaysKeepsTheFrameJustPut) {
  const size_t small = frameOf(4).byteSize();  // 64 bytes
  FrameBuffer buffer({.maxFrames = 100, .maxBytes = 3 * small});
  buffer.put(1, frameOf(4));
  buffer.put(2, frameOf(4));
  buffer.put(1, frameOf(4));  // replacing makes id 1 the newest
  buffer.put(3, frameOf(4));
  buffer.put(4, frameOf(4));
  EXPECT_FALSE(buffer.contains(2));
  EXPECT_TRUE(buffer.contains(1));
  EXPECT_EQ(buffer.byteSize(), 3 * small);

  buffer.put(5, frameOf(16));  // larger than the whole budget
  EXPECT_EQ(buffer.count(), 1u);
  EXPECT_TRUE(buffer.contains(5));
}

TEST(FrameLocator, EncodesPlainDecimalsAndADashForNoDisplay) {
  EXPECT_EQ(FrameLocator(std::nullopt, 5).encoded(), "v1;display:-;t:5");
  EXPECT_EQ(FrameLocator(-3, -1'700'000'000'000'000'000, 2).encoded(), "v2;display:-3;t:-1700000000000000000");
  for (const FrameLocator& locator :
       {FrameLocator(std::nullopt, 0), FrameLocator(7, 1'700'000'000'123'456'789),
        FrameLocator(-1, std::numeric_limits<int64_t>::min(), -4),
        FrameLocator(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max())}) {
    EXPECT_EQ(FrameLocator::decode(locator.encoded()), locator) << locator.encoded();
  }
}

TEST(FrameLocator, DecodesLenientlyAndRejectsWithoutTime) {
  struct Case {
    std::string text;
    std::optional<FrameLocator> expected;
  };
  const std::vector<Case> cases = {
      {"t:42", FrameLocator(std::nullopt, 42)},
      {"v1;display:abc;t:42", FrameLocator(std::nullopt, 42)},
      {"v1;display:99999999999999999999;t:42", FrameLocator(std::nullopt, 42)},
      {"display:3;display:;t:42", FrameLocator(3, 42)},
      {"display:3;display:-;t:42", FrameLocator(std::nullopt, 42)},
      {"display:+3;t:+42", FrameLocator(3, 42)},
      {"display:+-3;t:42", FrameLocator(std::nullopt, 42)},
      {"display:3:4;t:42", FrameLocator(std::nullopt, 42)},
      {";;v2;;display:3;t:42;", FrameLocator(3, 42, 2)},
      {"t:42;v7", FrameLocator(std::nullopt, 42, 7)},
      {"v7;vx;v;t:42", FrameLocator(std::nullopt, 42, 7)},
      {"v5:more;t:42", FrameLocator(std::nullopt, 42)},
      {"::t:42;::display:8", FrameLocator(8, 42)},
      {"t:1;t:2", FrameLocator(std::nullopt, 2)},
      {"t:1;other:x;future:piece", FrameLocator(std::nullopt, 1)},
      {"", std::nullopt},
      {"v1;display:3", std::nullopt},
      {"t:5;t:five", std::nullopt},
      {"t:", std::nullopt},
      {"t: 5", std::nullopt},
      {"t:0x10", std::nullopt},
      {":::", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameLocator::decode(c.text), c.expected) << c.text;
}

TEST(OCRLine, EqualityIncludesTheBox) {
  EXPECT_EQ(OCRLine("a", 0.5f), OCRLine("a", 0.5f));
  EXPECT_NE(OCRLine("a", 0.5f), OCRLine("a", 0.5f, NormalizedRect{0, 0, 1, 1}));
  EXPECT_NE(OCRLine("a", 0.5f, NormalizedRect{0, 0, 1, 1}), OCRLine("a", 0.5f, NormalizedRect{0, 0, 1, 0.5}));
}

TEST(NormalizedRect, IntersectionUnionAndNull) {
  const NormalizedRect a{0, 0, 0.5, 0.5};
  EXPECT_EQ(a.intersection({0.25, 0.25, 1, 1}), (NormalizedRect{0.25, 0.25, 0.25, 0.25}));
  EXPECT_TRUE(a.intersection({0.6, 0.6, 0.1, 0.1}).isNull());
  EXPECT_TRUE(a.intersects({0.5, 0, 0.5, 0.5})) << "touching edges intersect";
  EXPECT_TRUE(a.intersection({0.5, 0, 0.5, 0.5}).isEmpty());
  EXPECT_EQ((NormalizedRect{1, 1, -0.5, -0.5}).intersection(NormalizedRect::unit()), (NormalizedRect{0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(a.unionWith({0.75, 0.75, 0.25, 0.25}), NormalizedRect::unit());
  EXPECT_EQ(NormalizedRect::null().unionWith(a), a);
  EXPECT_TRUE((NormalizedRect{std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}).intersection(a).isNull());
}

}  // namespace
}  // namespace orlume
