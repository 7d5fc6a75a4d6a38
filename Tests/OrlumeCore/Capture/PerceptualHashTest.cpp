#include "OrlumeCore/Capture/PerceptualHash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace orlume {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A 1920 × 1080 frame (or another size) painted by `paint`, which gives B, G, R for (x, y).
std::shared_ptr<const PixelImage> paintedFrame(int64_t width, int64_t height,
                                               const std::function<std::array<uint8_t, 3>(int64_t, int64_t)>& paint) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const auto [b, g, r] = paint(x, y);
      uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
}

// Dark text-like blocks on a light page, offset by `shiftX` pixels, ink in the given colour.
std::shared_ptr<const PixelImage> page(int64_t shiftX, std::array<uint8_t, 3> ink, std::array<uint8_t, 3> paper) {
  return paintedFrame(1920, 1080, [&](int64_t x, int64_t y) {
    const int64_t sx = x - shiftX;
    const bool isInk = sx >= 0 && (sx / 150) % 2 == 0 && (y / 90) % 3 == 0;
    return isInk ? ink : paper;
  });
}

FrameSignature signatureOf(const std::shared_ptr<const PixelImage>& image) {
  auto signature = PerceptualHash::compute(*image);
  EXPECT_TRUE(signature.has_value());
  return signature.value_or(FrameSignature{});
}

TEST(PerceptualHash, DistancesOnSyntheticFrames) {
  const std::array<uint8_t, 3> black{0, 0, 0}, white{255, 255, 255}, navy{120, 0, 0}, cream{200, 240, 250};
  const FrameSignature base = signatureOf(page(0, black, white));
  ASSERT_EQ(base.side, 32);
  ASSERT_EQ(base.gray.size(), 1024u);

  struct Case {
    const char* name;
    FrameSignature other;
    bool nearlyIdentical;
  };
  const std::vector<Case> cases = {
      {"identical", signatureOf(page(0, black, white)), true},
      {"shifted by 4 px", signatureOf(page(4, black, white)), true},
      {"shifted by half a block", signatureOf(page(75, black, white)), false},
      {"recoloured", signatureOf(page(0, navy, cream)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base.isNearlyIdentical(c.other, std::nullopt, PerceptualHash::defaultColorThreshold), c.nearlyIdentical)
        << "distance " << base.structuralDistance(c.other) << ", colour " << base.colorDelta(c.other);
  }
  EXPECT_EQ(base.structuralDistance(cases[0].other), 0);
  EXPECT_EQ(base.colorDelta(cases[0].other), 0);
  EXPECT_GT(base.structuralDistance(cases[2].other), PerceptualHash::dedupThreshold(32, 0.015));
  EXPECT_EQ(base.structuralDistance(cases[3].other), 0) << "same shapes, other colours";
  EXPECT_GT(base.colorDelta(cases[3].other), PerceptualHash::defaultColorThreshold);
}

TEST(PerceptualHash, AverageColourAndGreyOfAFlatFrame) {
  const auto flat = PerceptualHash::compute(*PixelImage::filled(100, 50, /*b*/ 30, /*g*/ 60, /*r*/ 90));
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->avgR, 90);
  EXPECT_EQ(flat->avgG, 60);
  EXPECT_EQ(flat->avgB, 30);
  for (const uint8_t value : flat->gray) ASSERT_EQ(value, 66);  // 0.299·90 + 0.587·60 + 0.114·30
  for (const bool bit : PerceptualHash::aHashBits(flat->gray)) ASSERT_FALSE(bit);
}

TEST(PerceptualHash, SmallImagesAreEnlargedAndBadSidesGiveNothing) {
  const auto tiny = paintedFrame(3, 2, [](int64_t x, int64_t) {
    return x == 0 ? std::array<uint8_t, 3>{0, 0, 0} : std::array<uint8_t, 3>{255, 255, 255};
  });
  const auto signature = PerceptualHash::compute(*tiny, 8);
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(signature->gray[0], 0);
  EXPECT_EQ(signature->gray[7], 255);
  EXPECT_EQ(signature->avgR, 170);  // two of three columns white
  EXPECT_FALSE(PerceptualHash::compute(*tiny, 0).has_value());
  EXPECT_FALSE(PerceptualHash::compute(*tiny, -1).has_value());
}

TEST(PerceptualHash, AverageHashBits) {
  EXPECT_TRUE(PerceptualHash::aHashBits({}).empty());
  EXPECT_EQ(PerceptualHash::aHashBits({1, 2, 3, 4}), (std::vector<bool>{false, false, true, true}));  // mean 2
  EXPECT_EQ(PerceptualHash::aHashBits({0, 0, 1}), (std::vector<bool>{false, false, true}));  // mean 0
}

TEST(PerceptualHash, DedupThresholds) {
  struct Case {
    int64_t side;
    double fraction;
    int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{32, 0.015, 15}, {4, 0.015, 1}, {10, 0.015, 2}, {0, 0.5, 1}, {16, 0.5, 128}}) {
    EXPECT_EQ(PerceptualHash::dedupThreshold(c.side, c.fraction), c.expected) << c.side << " " << c.fraction;
  }
}

TEST(FrameSignature, IncomparableSignaturesAreNeverNearlyIdentical) {
  const FrameSignature a{2, {1, 2, 3, 4}, 0, 0, 0};
  const FrameSignature otherSide{1, {1}, 0, 0, 0};
  const FrameSignature emptyGray{2, {}, 0, 0, 0};
  EXPECT_EQ(a.structuralDistance(otherSide), kMax);
  EXPECT_EQ(a.structuralDistance(emptyGray), kMax);
  EXPECT_FALSE(a.isNearlyIdentical(otherSide, kMax - 1, 765));

  const FrameSignature flipped{2, {4, 3, 2, 1}, 10, 20, 30};
  EXPECT_EQ(a.structuralDistance(flipped), 4);
  EXPECT_EQ(a.colorDelta(flipped), 60);
  EXPECT_TRUE(a.isNearlyIdentical(a, 0, 0)) << "an explicit threshold of 0 is used as given";
  EXPECT_FALSE(a.isNearlyIdentical(flipped, 3, 765));
  EXPECT_TRUE(a.isNearlyIdentical(flipped, 4, 60));
  EXPECT_FALSE(a.isNearlyIdentical(flipped, 4, 59));
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// A frame still being drawn can differ from its finished self by very little: two pixels changed
// changes the picture, though the thumbnail and the average colour cannot tell.
TEST(PerceptualHash, TwoPixelsChangedAreNotTheSamePictureThoughTheThumbnailCannotTell) {
  const auto page = PixelImage::filled(640, 360, 240, 240, 240);
  std::vector<uint8_t> bytes(page->bytes().begin(), page->bytes().end());
  // Two pixels of one 4 × 4 cell lose their blue: too little for the thumbnail's grey.
  bytes[(100 * 640 + 300) * 4] = 0;
  bytes[(100 * 640 + 301) * 4] = 0;
  const auto speck = PixelImage::make(640, 360, 640 * 4, std::move(bytes));
  const auto before = PerceptualHash::compute(*page);
  const auto after = PerceptualHash::compute(*speck);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->gray, before->gray);
  EXPECT_EQ(after->colorDelta(*before), 0);
  EXPECT_FALSE(after->isStillFrom(*before));
  EXPECT_TRUE(before->isStillFrom(*PerceptualHash::compute(*page)));
}

}  // namespace
}  // namespace orlume
