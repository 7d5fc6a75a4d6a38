#include "orlume/AppCore/FrameStore.hpp"

#include <algorithm>
#include <optional>

namespace orlume::app {

namespace {

std::shared_ptr<const PixelImage> extractQuietly(FrameExtractor& extractor, const FrameLocator& locator) {
  try {
    return extractor.extract(locator);
  } catch (const std::exception&) {
    // A chunk that cannot be read shows as "no frame", as a missing one does.
    return nullptr;
  }
}

}  // namespace

FrameStore::FrameStore(std::shared_ptr<FrameExtractor> extractor, std::shared_ptr<AppExecutor> executor, Options options)
    : executor_(std::move(executor)), options_(options) {
  slot_ = std::make_shared<ExtractorSlot>();
  available_ = extractor != nullptr;
  slot_->extractor = std::move(extractor);
}

FrameStore::FrameStore(OpenExtractor open, std::shared_ptr<AppExecutor> executor, Options options)
    : executor_(std::move(executor)), options_(options) {
  slot_ = std::make_shared<ExtractorSlot>();
  slot_->make = std::move(open.make);
  available_ = slot_->make != nullptr;
}

std::shared_ptr<FrameExtractor> FrameStore::extractorFor(ExtractorSlot& slot, uint64_t failedBefore) {
  std::lock_guard lock(slot.mu);
  if (slot.extractor || !slot.make || slot.failedAttempts > failedBefore) return slot.extractor;
  try {
    slot.extractor = slot.make();
  } catch (...) {
    slot.extractor.reset();
  }
  if (!slot.extractor) ++slot.failedAttempts;
  return slot.extractor;
}

uint64_t FrameStore::failedAttempts() const {
  std::lock_guard lock(slot_->mu);
  return slot_->failedAttempts;
}

void FrameStore::onWorker(std::function<std::shared_ptr<const PixelImage>(FrameExtractor&)> work,
                          std::function<void(std::shared_ptr<const PixelImage>)> done) {
  const uint64_t failedBefore = failedAttempts();
  executor_->inBackground([this, alive = liveness_.watch(), executor = executor_, slot = slot_, failedBefore,
                           work = std::move(work), done = std::move(done)]() mutable {
    const std::shared_ptr<FrameExtractor> extractor = extractorFor(*slot, failedBefore);
    std::shared_ptr<const PixelImage> frame = extractor ? work(*extractor) : nullptr;
    const bool available = extractor != nullptr;
    executor->onMain([this, alive, available, frame = std::move(frame), done = std::move(done)] {
      if (Liveness::isAlive(alive)) {
        available_ = available;
        releaseWhenIdle();
      }
      done(frame);
    });
  });
}

void FrameStore::releaseWhenIdle() {
  const uint64_t finished = ++finishedRequests_;
  if (options_.releaseIdleMs <= 0) return;
  executor_->onMainAfter(options_.releaseIdleMs, [this, alive = liveness_.watch(), finished] {
    if (Liveness::isAlive(alive) && finished == finishedRequests_) release();
  });
}

void FrameStore::clearCache() {
  entries_.clear();
  recency_.clear();
  cachedBytes_ = 0;
}

void FrameStore::release() {
  executor_->inBackground([slot = slot_] {
    std::shared_ptr<FrameExtractor> extractor;
    {
      std::lock_guard lock(slot->mu);
      extractor = slot->extractor;
    }
    if (extractor) extractor->release();
  });
}

void FrameStore::image(const std::string& locatorText, Done done) {
  if (const auto found = entries_.find(locatorText); found != entries_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    done(found->second.image);
    return;
  }
  const std::optional<FrameLocator> locator = FrameLocator::decode(locatorText);
  if (!locator || (!available_ && !slot_->make)) {
    done(nullptr);
    return;
  }
  const int64_t longestSide = options_.longestSide;
  onWorker([locator = *locator, longestSide](FrameExtractor& extractor) {
             return downscaled(extractQuietly(extractor, locator), longestSide);
           },
           [this, alive = liveness_.watch(), locatorText, done = std::move(done)](std::shared_ptr<const PixelImage> frame) {
             if (Liveness::isAlive(alive) && frame) insert(locatorText, frame);
             done(std::move(frame));
           });
}

void FrameStore::extract(const FrameLocator& locator, Done done) {
  if (!available_ && !slot_->make) {
    done(nullptr);
    return;
  }
  onWorker([locator](FrameExtractor& extractor) { return extractQuietly(extractor, locator); }, std::move(done));
}

void FrameStore::openRecording(const std::string& locatorText, std::function<void(std::optional<int64_t>)> done) {
  const std::optional<FrameLocator> locator = FrameLocator::decode(locatorText);
  if (!locator || (!available_ && !slot_->make)) {
    done(std::nullopt);
    return;
  }
  const uint64_t failedBefore = failedAttempts();
  executor_->inBackground([executor = executor_, slot = slot_, failedBefore, locator = *locator,
                           done = std::move(done)]() mutable {
    std::optional<int64_t> start;
    if (const std::shared_ptr<FrameExtractor> extractor = extractorFor(*slot, failedBefore)) {
      try {
        start = extractor->openRecordingStart(locator);
      } catch (const std::exception&) {
        // Unread, it is said as no frame is.
      }
    }
    executor->onMain([start, done = std::move(done)] { done(start); });
  });
}

void FrameStore::insert(const std::string& key, std::shared_ptr<const PixelImage> image) {
  const size_t bytes = image->byteSize();
  if (bytes > options_.budgetBytes) return;  // would evict everything and still not fit
  if (const auto found = entries_.find(key); found != entries_.end()) {
    // Two look-ups of one text raced; keep the newer frame once.
    cachedBytes_ -= found->second.image->byteSize();
    recency_.erase(found->second.recency);
    entries_.erase(found);
  }
  while (cachedBytes_ + bytes > options_.budgetBytes && !recency_.empty()) {
    const auto oldest = entries_.find(recency_.back());
    cachedBytes_ -= oldest->second.image->byteSize();
    entries_.erase(oldest);
    recency_.pop_back();
  }
  recency_.push_front(key);
  entries_.emplace(key, Entry{std::move(image), recency_.begin()});
  cachedBytes_ += bytes;
}

std::shared_ptr<const PixelImage> FrameStore::downscaled(std::shared_ptr<const PixelImage> image, int64_t longestSide) {
  if (!image || longestSide <= 0) return image;
  const int64_t width = image->width();
  const int64_t height = image->height();
  const int64_t longer = std::max(width, height);
  if (longer <= longestSide) return image;
  const int64_t outWidth = std::max<int64_t>(1, width * longestSide / longer);
  const int64_t outHeight = std::max<int64_t>(1, height * longestSide / longer);
  std::vector<uint8_t> bytes(static_cast<size_t>(outWidth * outHeight) * PixelImage::bytesPerPixel);
  // Each output pixel averages the block of source pixels it covers, so thin text strokes fade
  // rather than vanish as they would with point sampling.
  std::vector<int64_t> columnStart(static_cast<size_t>(outWidth) + 1);
  for (int64_t x = 0; x <= outWidth; ++x) columnStart[static_cast<size_t>(x)] = x * width / outWidth;
  std::vector<uint32_t> sums(static_cast<size_t>(outWidth) * 4);
  for (int64_t y = 0; y < outHeight; ++y) {
    const int64_t y0 = y * height / outHeight;
    const int64_t y1 = std::max(y0 + 1, (y + 1) * height / outHeight);
    std::fill(sums.begin(), sums.end(), 0);
    for (int64_t sy = y0; sy < y1; ++sy) {
      const uint8_t* row = image->row(sy);
      for (int64_t x = 0; x < outWidth; ++x) {
        const int64_t x0 = columnStart[static_cast<size_t>(x)];
        const int64_t x1 = std::max(x0 + 1, columnStart[static_cast<size_t>(x) + 1]);
        uint32_t* sum = &sums[static_cast<size_t>(x) * 4];
        for (int64_t sx = x0; sx < x1; ++sx) {
          const uint8_t* pixel = row + sx * 4;
          sum[0] += pixel[0];
          sum[1] += pixel[1];
          sum[2] += pixel[2];
          sum[3] += pixel[3];
        }
      }
    }
    uint8_t* out = bytes.data() + static_cast<size_t>(y * outWidth) * 4;
    for (int64_t x = 0; x < outWidth; ++x) {
      const int64_t x0 = columnStart[static_cast<size_t>(x)];
      const int64_t x1 = std::max(x0 + 1, columnStart[static_cast<size_t>(x) + 1]);
      const uint32_t count = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
      for (int c = 0; c < 4; ++c) {
        out[x * 4 + c] = static_cast<uint8_t>((sums[static_cast<size_t>(x) * 4 + c] + count / 2) / count);
      }
    }
  }
  return PixelImage::make(outWidth, outHeight, static_cast<size_t>(outWidth) * 4, std::move(bytes));
}

}  // namespace orlume::app
