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
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) -> int64_t {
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
  });
}

}  // namespace orlume
