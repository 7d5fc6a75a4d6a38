// The one way the app's views get a stored screen frame: a frame locator is handed to the core
// frame extractor off the main thread, and the picture comes back on the main thread. Look-ups
// by locator text (thumbnails of search results) keep a downscaled copy in a cache bounded by
// bytes, dropping the least recently used first, so an app that runs all day holding frames of
// several 4K displays stays within a fixed budget. Direct extractions (scrubbing, hover, the
// zoomable frame) are full size and never cached. The extractor itself may be made late, off the
// main thread, once the database exists. Main thread only; callbacks arrive there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::app {

class FrameStore {
 public:
  struct Options {
    // 128 MiB: about 34 cached frames of 1280 × 720 (a 4K frame is downscaled to that).
    size_t budgetBytes = 128u * 1024 * 1024;
    // Cached frames are at most this many pixels along their longer side; thumbnails are shown
    // a few hundred points high, so this keeps them sharp on dense screens.
    int64_t longestSide = 1280;
    // Whatever the extractor keeps open between requests (the chunk being played back, its
    // decrypted copy) is let go of once no request has finished for this long.
    int64_t releaseIdleMs = 5000;
  };
  // Called once, on the main thread, with the frame or null when there is none to show.
  using Done = std::function<void(std::shared_ptr<const PixelImage>)>;

  // Makes the extractor; null when it cannot be made yet (no database on a first run, no key).
  // Opening the store may wait on the keyring, so it is called on the worker only.
  struct OpenExtractor {
    std::function<std::shared_ptr<FrameExtractor>()> make;
  };

  // `extractor` may be null when the app could not set one up: every request then yields no
  // image at once.
  FrameStore(std::shared_ptr<FrameExtractor> extractor, std::shared_ptr<AppExecutor> executor, Options options);
  FrameStore(std::shared_ptr<FrameExtractor> extractor, std::shared_ptr<AppExecutor> executor)
      : FrameStore(std::move(extractor), std::move(executor), Options{}) {}
  // The extractor is made on the worker at the first request, and again at a later request
  // while it cannot be made, so frames appear once the database exists without a restart. The
  // requests already waiting when an attempt fails share that failure: a burst of thumbnails
  // makes one attempt.
  FrameStore(OpenExtractor open, std::shared_ptr<AppExecutor> executor, Options options);
  FrameStore(OpenExtractor open, std::shared_ptr<AppExecutor> executor)
      : FrameStore(std::move(open), std::move(executor), Options{}) {}
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // False once an attempt to make the extractor failed (until one succeeds), or when there is
  // none to make; true before the first attempt.
  bool hasExtractor() const noexcept { return available_; }

  // The downscaled frame of a locator text, from the cache when it holds that exact text (then
  // `done` runs before this returns). A malformed text, a missing frame and an extraction error
  // all give null, and nothing is cached for them, so a later request tries again.
  void image(const std::string& locatorText, Done done);
  // The full-size frame at the locator; never reads or fills the cache. The extraction runs to
  // its end even when the caller no longer wants it: callers drop stale frames themselves.
  void extract(const FrameLocator& locator, Done done);

  // The start of the recording still being written that holds the locator's instant
  // (FrameExtractor::openRecordingStart), on the main thread; none for a malformed text, a
  // closed recording, no extractor or a read error.
  void openRecording(const std::string& locatorText, std::function<void(std::optional<int64_t> start)> done);

  // Lets the extractor let go, on the worker, of what it keeps open between requests (a window
  // that played frames back closes). Later requests open afresh.
  void release();
  // Drops every cached frame, so that the memory they held goes back (the window that showed
  // them closed); later look-ups extract afresh.
  void clearCache();

  // Where its answers arrive; views that ask again later wait on it too.
  const std::shared_ptr<AppExecutor>& executor() const noexcept { return executor_; }

  size_t cachedBytes() const noexcept { return cachedBytes_; }
  size_t cachedCount() const noexcept { return entries_.size(); }
  const Options& options() const noexcept { return options_; }

  // An area-averaged copy whose longer side is at most `longestSide` (the image itself when it
  // is already that small).
  static std::shared_ptr<const PixelImage> downscaled(std::shared_ptr<const PixelImage> image, int64_t longestSide);

 private:
  void insert(const std::string& key, std::shared_ptr<const PixelImage> image);

  struct ExtractorSlot {
    std::mutex mu;
    std::shared_ptr<FrameExtractor> extractor;  // guarded by mu
    std::function<std::shared_ptr<FrameExtractor>()> make;
    uint64_t failedAttempts = 0;  // guarded by mu
  };
  // The extractor, made now if need be; null when it cannot be. `failedBefore` is the count of
  // failed attempts the request saw when it was made: a failure since then is its answer too.
  static std::shared_ptr<FrameExtractor> extractorFor(ExtractorSlot& slot, uint64_t failedBefore);
  uint64_t failedAttempts() const;
  // Releases the extractor once `releaseIdleMs` passed without another request finishing.
  void releaseWhenIdle();
  // Runs `work` with the extractor on the worker; `done` gets its frame on the main thread.
  void onWorker(std::function<std::shared_ptr<const PixelImage>(FrameExtractor&)> work,
                std::function<void(std::shared_ptr<const PixelImage>)> done);

  std::shared_ptr<ExtractorSlot> slot_;
  bool available_ = true;
  std::shared_ptr<AppExecutor> executor_;
  Options options_;
  struct Entry {
    std::shared_ptr<const PixelImage> image;
    std::list<std::string>::iterator recency;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recency_;  // most recently used first
  size_t cachedBytes_ = 0;
  uint64_t finishedRequests_ = 0;
  Liveness liveness_;
};

}  // namespace orlume::app
