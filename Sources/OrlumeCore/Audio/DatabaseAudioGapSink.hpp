// Writes audio gap reports as "capture_state_event" rows stamped with the capture clock.
// Stateless apart from its pool and clock; callable from any thread.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Audio/AudioGapSink.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DatabaseAudioGapSink final : public AudioGapSink {
 public:
  using Clock = std::function<CaptureInstant()>;

  explicit DatabaseAudioGapSink(std::shared_ptr<DatabaseWriter> dbPool,
                                Clock now = [] { return CaptureClock::now(); });

  // One row in one write transaction. A failed write (two reports in the same nanosecond
  // included) is dropped: a lost report must never stop recording.
  void record(CaptureStateEvent::Kind kind, const std::optional<std::string>& detail) noexcept override;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
};

}  // namespace orlume
