#include "OrlumeCore/Capture/DisplayRegistry.hpp"

#include "OrlumeCore/Capture/Display.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

DisplayRegistry::DisplayRegistry(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(std::move(now)) {}

DisplayRegistry::Clock DisplayRegistry::defaultClock() {
  return [] { return CaptureClock::now().wallclockNanos; };
}

int64_t DisplayRegistry::resolve(const DisplayInfo& info) {
  std::lock_guard lock(mu_);
  const std::optional<DatabaseChangeStamp> current = dbPool_->changeStamp();
  if (!current || !validAt_ || *current != *validAt_) known_.clear();
  if (const auto it = known_.find(info.fingerprint); it != known_.end() && it->second.info == info) {
    return it->second.id;
  }
  const int64_t now = now_();
  std::optional<DatabaseChangeStamp> after;
  bool writtenMeanwhile = false;
  const int64_t id = dbPool_->write([&](DatabaseConnection& c) -> int64_t {
    // A write between the look above and this transaction leaves the other rows in doubt.
    writtenMeanwhile = !current || c.changeStamp() != *current;
    const int64_t resolved = refresh(c, info, now);
    after = c.changeStamp();
    return resolved;
  });
  if (writtenMeanwhile) known_.clear();
  known_[info.fingerprint] = Sighting{info, id};
  validAt_ = current ? after : std::nullopt;
  return id;
}

int64_t DisplayRegistry::refresh(DatabaseConnection& c, const DisplayInfo& info, int64_t now) {
  std::optional<Display> existing = Display::fetchByFingerprint(c, info.fingerprint);
  if (!existing) {
    Display display;
    display.fingerprint = info.fingerprint;
    display.cgDisplayId = info.cgDisplayId;
    display.label = info.label;
    display.widthPx = info.widthPx;
    display.heightPx = info.heightPx;
    display.scaleFactor = info.scaleFactor;
    display.firstSeenWallclock = now;
    display.insert(c);
    return *display.id;
  }
  Display& display = *existing;
  display.cgDisplayId = info.cgDisplayId;
  if (info.label) display.label = info.label;
  if (info.widthPx) display.widthPx = info.widthPx;
  if (info.heightPx) display.heightPx = info.heightPx;
  if (info.scaleFactor) display.scaleFactor = info.scaleFactor;
  display.update(c);
  return *display.id;
}

}  // namespace orlume
