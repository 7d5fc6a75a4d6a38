#include "OrlumeCore/Audio/Linux/PulseInputSource.hpp"

#include <pulse/pulseaudio.h>

namespace orlume {

bool isPulseInputSource(const pa_source_info* source) noexcept {
  return source != nullptr && source->monitor_of_sink == PA_INVALID_INDEX;
}

}  // namespace orlume
