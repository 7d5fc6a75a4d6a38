// Writes finished segments' rows into "audio_segment". Stateless apart from its pool;
// callable from any thread.
#pragma once

#include <memory>

#include "OrlumeCore/Audio/AudioSegmentSink.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DatabaseAudioSegmentSink final : public AudioSegmentSink {
 public:
  explicit DatabaseAudioSegmentSink(std::shared_ptr<DatabaseWriter> dbPool);

  // One plain insert in one write transaction. A duplicate id or a database error leaves the
  // table as it was and is answered with the error's text.
  std::optional<std::string> persist(const AudioSegment& segment) noexcept override;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
};

}  // namespace orlume
