#include "OrlumeCore/Audio/DatabaseAudioGapSink.hpp"

namespace orlume {

DatabaseAudioGapSink::DatabaseAudioGapSink(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(std::move(now)) {}

void DatabaseAudioGapSink::record(CaptureStateEvent::Kind kind, const std::optional<std::string>& detail) noexcept {
  try {
    const CaptureStateEvent event(now_(), kind, detail);
    dbPool_->write([&](DatabaseConnection& c) { event.insert(c); });
  } catch (...) {
    // Dropped on purpose: the recording carries on whether or not its report was kept.
  }
}

}  // namespace orlume
