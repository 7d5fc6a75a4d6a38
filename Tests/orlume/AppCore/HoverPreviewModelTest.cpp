// The hover card's model over a manual clock: no frame while the pointer keeps moving, one
// after it rests 55 ms, frames of superseded or hidden hovers dropped, and the label always of
// the latest position.
#include "orlume/AppCore/HoverPreviewModel.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/FrameThumbnailModel.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNoon = 1'772'452'800 * kSecond;

class RecordingExtractor final : public FrameExtractor {
 public:
  std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) override {
    asked.push_back(locator);
    if (locator.captureNanos == kNoon + 99 * kSecond) return nullptr;  // no video there
    return PixelImage::filled(4, 4, 0, 0, 0);
  }
  std::vector<FrameLocator> asked;
};

class HoverPreviewModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<RecordingExtractor> extractor = std::make_shared<RecordingExtractor>();
  std::shared_ptr<FrameStore> frames = std::make_shared<FrameStore>(extractor, executor);
  HoverPreviewModel hover{executor};
};

TEST_F(HoverPreviewModelTest, ASweepLoadsNothingUntilThePointerRests) {
  for (int i = 0; i < 5; ++i) {
    hover.move(10.0 * i, kNoon + i * kSecond, 3, frames, 0);
    executor->advanceMs(30);
    executor->drain();
  }
  EXPECT_TRUE(extractor->asked.empty());
  EXPECT_EQ(hover.state().anchorX, 40.0);
  EXPECT_TRUE(hover.state().visible);
  EXPECT_TRUE(hover.state().loading);
  executor->advanceMs(25);
  executor->drain();
  ASSERT_EQ(extractor->asked.size(), 1u);
  EXPECT_EQ(extractor->asked[0], FrameLocator(3, kNoon + 4 * kSecond));
  EXPECT_NE(hover.state().image, nullptr);
  EXPECT_FALSE(hover.state().loading);

  // The next position keeps the frame until its own arrives; an instant without video shows none.
  hover.move(50, kNoon + 99 * kSecond, std::nullopt, frames, 0);
  EXPECT_NE(hover.state().image, nullptr);
  executor->advanceMs(55);
  executor->drain();
  EXPECT_EQ(extractor->asked.back(), FrameLocator(std::nullopt, kNoon + 99 * kSecond));
  EXPECT_EQ(hover.state().image, nullptr);
  EXPECT_FALSE(hover.state().loading);
}

TEST_F(HoverPreviewModelTest, AFrameArrivingAfterHideIsDropped) {
  hover.move(10, kNoon, 1, frames, 0);
  executor->advanceMs(55);  // the extraction starts
  hover.hide();
  executor->drain();        // and ends
  EXPECT_EQ(extractor->asked.size(), 1u);
  EXPECT_FALSE(hover.state().visible);
  EXPECT_EQ(hover.state().image, nullptr);

  hover.move(20, kNoon + kSecond, 1, frames, 0);
  EXPECT_TRUE(hover.state().visible);
  EXPECT_TRUE(hover.state().loading);  // no image yet: the spinner shows
  EXPECT_EQ(hover.state().image, nullptr);
}

TEST(FrameThumbnailModelTest, NoLocatorIsUnavailableAndANewLocatorStartsOver) {
  auto executor = std::make_shared<testing::ManualExecutor>();
  auto extractor = std::make_shared<RecordingExtractor>();
  auto frames = std::make_shared<FrameStore>(extractor, executor);
  FrameThumbnailModel thumbnail(frames);
  thumbnail.setLocator(std::nullopt);
  EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_EQ(thumbnail.unavailableText(), "no frame retained for this moment (gap or cleaned up)");
  EXPECT_TRUE(extractor->asked.empty());

  thumbnail.setLocator(FrameLocator(1, kNoon).encoded());
  executor->runBackground();  // the first look-up is still on its way back
  thumbnail.setLocator(FrameLocator(1, kNoon + 99 * kSecond).encoded());
  EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::loading);
  executor->drain();
  EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_EQ(thumbnail.image(), nullptr);

  FrameThumbnailModel without(std::make_shared<FrameStore>(nullptr, executor));
  without.setLocator(FrameLocator(1, kNoon).encoded());
  EXPECT_EQ(without.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_EQ(without.unavailableText(), "frame extraction unavailable");
}

}  // namespace
}  // namespace orlume::app
