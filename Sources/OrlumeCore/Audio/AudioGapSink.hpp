// Where audio capture reports its life (started, stopped, failed, silent, ...) as capture-
// state events. Never fails its caller: a report that cannot be kept is dropped. Callable from
// any thread.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume {

class AudioGapSink {
 public:
  AudioGapSink() = default;
  virtual ~AudioGapSink() = default;
  AudioGapSink(const AudioGapSink&) = delete;
  AudioGapSink& operator=(const AudioGapSink&) = delete;

  virtual void record(CaptureStateEvent::Kind kind, const std::optional<std::string>& detail) noexcept = 0;
};

}  // namespace orlume
