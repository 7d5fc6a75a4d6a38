// The frame store over a scripted extractor: what the locator-text cache keeps (exact texts,
// found frames only, downscaled copies within the byte budget, least recently used out first)
// and that direct extraction never touches it.
#include "orlume/AppCore/FrameStore.hpp"

#include <gtest/gtest.h>

#include <map>

#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

// Frames of a given size per capture time; a time missing from the script has no frame, and
// time 666 throws as an unreadable chunk does.
class ScriptedExtractor final : public FrameExtractor {
 public:
  std::shared_ptr<const PixelImage> extract(const FrameLocator& locator) override {
    ++calls;
    if (locator.captureNanos == 666) throw std::runtime_error("sealed chunk fails authentication");
    const auto found = frames.find(locator.captureNanos);
    if (found == frames.end()) return nullptr;
    return PixelImage::filled(found->second.first, found->second.second, 10, 20, 30);
  }
  void release() noexcept override { ++releases; }
  std::map<int64_t, std::pair<int64_t, int64_t>> frames;
  int calls = 0;
  int releases = 0;
};

class FrameStoreTest : public ::testing::Test {
 protected:
  // The frame a look-up hands back, after all queued work ran.
  std::shared_ptr<const PixelImage> lookUp(FrameStore& store, const std::string& text) {
    std::shared_ptr<const PixelImage> got;
    bool called = false;
    store.image(text, [&](std::shared_ptr<const PixelImage> image) {
      got = std::move(image);
      called = true;
    });
    executor->drain();
    EXPECT_TRUE(called);
    return got;
  }
  static std::string text(int64_t t) { return FrameLocator(1, t).encoded(); }

  std::shared_ptr<ScriptedExtractor> extractor = std::make_shared<ScriptedExtractor>();
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
};

TEST_F(FrameStoreTest, FoundFramesAreCachedUnderTheExactText) {
  extractor->frames[5] = {64, 36};
  FrameStore store(extractor, executor);
  ASSERT_NE(lookUp(store, text(5)), nullptr);
  ASSERT_NE(lookUp(store, text(5)), nullptr);
  EXPECT_EQ(extractor->calls, 1);
  // Another spelling of the same locator is its own entry.
  ASSERT_NE(lookUp(store, "t:5;display:1;v1"), nullptr);
  EXPECT_EQ(extractor->calls, 2);
  EXPECT_EQ(store.cachedCount(), 2u);

  // Direct extraction neither reads nor fills the cache.
  std::shared_ptr<const PixelImage> direct;
  store.extract(FrameLocator(1, 5), [&](std::shared_ptr<const PixelImage> image) { direct = std::move(image); });
  executor->drain();
  EXPECT_NE(direct, nullptr);
  EXPECT_EQ(extractor->calls, 3);
  EXPECT_EQ(store.cachedCount(), 2u);
}

// A closed window's frames go with it: the cache empties, and the next look-up reads afresh and
// is kept again.
TEST_F(FrameStoreTest, ClearingTheCacheLetsGoOfEveryFrameAndTheNextLookUpReadsAgain) {
  extractor->frames[5] = {64, 36};
  extractor->frames[7] = {64, 36};
  FrameStore store(extractor, executor);
  ASSERT_NE(lookUp(store, text(5)), nullptr);
  ASSERT_NE(lookUp(store, text(7)), nullptr);
  ASSERT_EQ(store.cachedCount(), 2u);
  ASSERT_GT(store.cachedBytes(), 0u);
  store.clearCache();
  EXPECT_EQ(store.cachedCount(), 0u);
  EXPECT_EQ(store.cachedBytes(), 0u);
  const int before = extractor->calls;
  ASSERT_NE(lookUp(store, text(5)), nullptr);
  EXPECT_EQ(extractor->calls, before + 1);
  EXPECT_EQ(store.cachedCount(), 1u);
}

TEST_F(FrameStoreTest, MissingFramesAreNotCachedAndAskedForAgain) {
  FrameStore store(extractor, executor);
  for (const std::string& locator : {text(7), text(7), text(666), text(666)}) {
    EXPECT_EQ(lookUp(store, locator), nullptr) << locator;
  }
  EXPECT_EQ(extractor->calls, 4);
  EXPECT_EQ(store.cachedCount(), 0u);

  // A malformed text never reaches the extractor and answers at once.
  bool answered = false;
  store.image("not a locator", [&](std::shared_ptr<const PixelImage> image) { answered = image == nullptr; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(extractor->calls, 4);
}

TEST_F(FrameStoreTest, WithoutAnExtractorEveryRequestAnswersNothingAtOnce) {
  FrameStore store(nullptr, executor);
  int answers = 0;
  store.image(text(5), [&](std::shared_ptr<const PixelImage> image) { answers += image == nullptr; });
  store.extract(FrameLocator(1, 5), [&](std::shared_ptr<const PixelImage> image) { answers += image == nullptr; });
  EXPECT_EQ(answers, 2);
  EXPECT_TRUE(executor->background.empty());
  EXPECT_FALSE(store.hasExtractor());
}

// On a first run the database does not exist when recall or browse first asks for a frame;
// frames must appear once it does, without a restart, and opening the store (which may wait on
// the keyring) happens on the worker only.
TEST_F(FrameStoreTest, AnExtractorThatCannotBeMadeYetIsTriedAgainAtALaterRequest) {
  extractor->frames[5] = {64, 32};
  bool databaseExists = false;
  int makes = 0;
  FrameStore store(FrameStore::OpenExtractor{[&]() -> std::shared_ptr<FrameExtractor> {
                     ++makes;
                     if (makes == 2) throw std::runtime_error("keyring locked");
                     return databaseExists ? extractor : nullptr;
                   }},
                   executor);
  EXPECT_TRUE(store.hasExtractor()) << "not known to fail before a try";

  int answered = 0;
  for (int i = 0; i < 3; ++i) {
    store.image(text(5), [&](std::shared_ptr<const PixelImage> image) { answered += image == nullptr; });
  }
  store.extract(FrameLocator(1, 5), [&](std::shared_ptr<const PixelImage> image) { answered += image == nullptr; });
  EXPECT_EQ(makes, 0) << "nothing is opened on the main thread";
  executor->drain();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(makes, 1) << "the requests waiting when the attempt failed share its failure";
  EXPECT_FALSE(store.hasExtractor());

  EXPECT_EQ(lookUp(store, text(5)), nullptr) << "an attempt that throws is a failure too";
  EXPECT_EQ(makes, 2);

  databaseExists = true;
  EXPECT_NE(lookUp(store, text(5)), nullptr);
  EXPECT_TRUE(store.hasExtractor());
  bool extracted = false;
  store.extract(FrameLocator(1, 5), [&](std::shared_ptr<const PixelImage> image) { extracted = image != nullptr; });
  executor->drain();
  EXPECT_TRUE(extracted);
  EXPECT_EQ(makes, 3) << "made once, then kept";
}

TEST_F(FrameStoreTest, CachedFramesAreDownscaledAndKeptWithinTheBudget) {
  // 4K frames shrink to 320 × 180 (230,400 bytes); the budget holds three of them.
  for (int64_t t = 1; t <= 4; ++t) extractor->frames[t] = {3840, 2160};
  FrameStore store(extractor, executor, {.budgetBytes = 3 * 230'400 + 10, .longestSide = 320});
  const std::shared_ptr<const PixelImage> first = lookUp(store, text(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 320);
  EXPECT_EQ(first->height(), 180);
  EXPECT_EQ(first->pixel(100, 100)[2], 30);  // a flat colour stays that colour
  lookUp(store, text(2));
  lookUp(store, text(3));
  lookUp(store, text(1));  // now the most recently used
  lookUp(store, text(4));  // evicts 2, the least recently used
  EXPECT_EQ(store.cachedCount(), 3u);
  EXPECT_LE(store.cachedBytes(), store.options().budgetBytes);
  const int before = extractor->calls;
  lookUp(store, text(1));
  lookUp(store, text(3));
  EXPECT_EQ(extractor->calls, before);
  lookUp(store, text(2));
  EXPECT_EQ(extractor->calls, before + 1);
}

TEST_F(FrameStoreTest, DownscalingAveragesBlocksAndKeepsTheAspect) {
  // Two columns, black and white: halved, each output pixel is their mean.
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 2; ++y) {
    for (uint8_t v : {uint8_t(0), uint8_t(255), uint8_t(0), uint8_t(255)}) bytes.insert(bytes.end(), {v, v, v, 255});
  }
  const auto stripes = PixelImage::make(4, 2, 16, std::move(bytes));
  const auto half = FrameStore::downscaled(stripes, 2);
  ASSERT_EQ(half->width(), 2);
  ASSERT_EQ(half->height(), 1);
  EXPECT_EQ(half->pixel(0, 0)[0], 128);
  EXPECT_EQ(half->pixel(1, 0)[3], 255);
  EXPECT_EQ(FrameStore::downscaled(stripes, 4), stripes);  // small enough already
  const auto tall = FrameStore::downscaled(PixelImage::filled(10, 1000, 0, 0, 0), 100);
  EXPECT_EQ(tall->width(), 1);
  EXPECT_EQ(tall->height(), 100);
}

TEST_F(FrameStoreTest, WhatTheExtractorKeepsOpenIsLetGoOfWhenIdleOrAskedTo) {
  extractor->frames[5] = {64, 36};
  FrameStore store(extractor, executor, FrameStore::Options{.releaseIdleMs = 5000});
  const auto extract = [&] {
    store.extract(FrameLocator(1, 5), [](std::shared_ptr<const PixelImage>) {});
    executor->drain();
  };
  // Requests finishing less than the idle time apart keep it open.
  extract();
  executor->advanceMs(3000);
  extract();
  executor->advanceMs(3000);
  executor->drain();
  EXPECT_EQ(extractor->releases, 0);
  executor->advanceMs(2000);
  executor->drain();
  EXPECT_EQ(extractor->releases, 1);
  executor->advanceMs(60000);
  executor->drain();
  EXPECT_EQ(extractor->releases, 1);  // once per idle spell

  store.release();
  executor->drain();
  EXPECT_EQ(extractor->releases, 2);
}

}  // namespace
}  // namespace orlume::app
