#include "OrlumeCore/Audio/DatabaseAudioSegmentSink.hpp"

#include <exception>

namespace orlume {

DatabaseAudioSegmentSink::DatabaseAudioSegmentSink(std::shared_ptr<DatabaseWriter> dbPool)
    : dbPool_(std::move(dbPool)) {}

std::optional<std::string> DatabaseAudioSegmentSink::persist(const AudioSegment& segment) noexcept {
  try {
    dbPool_->write([&](DatabaseConnection& c) { segment.insert(c); });
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown error");
  }
}

}  // namespace orlume
