// The liveness contract that ties the two audio channels together: while the user spoke
// within the voice window and both channels record, system audio is expected to carry signal
// too; the contract is violated when its last-signal time stands still longer than the
// envelope. Stateless; the probe touches only the two sources and the clock, so it may run on
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "OrlumeCore/Audio/AudioChannelSignal.hpp"
#include "OrlumeCore/Observability/LivenessContract.hpp"

namespace orlume {

class CrossChannelAudioLiveness {
 public:
  CrossChannelAudioLiveness() = delete;

  static constexpr const char* contractName = "audio cross-channel";

  // Demand: the microphone had signal (at 1 or later) less than voiceWindowNanos ago and both
  // channels capture. Output cursor: the system channel's last-signal time.
  static ContractReading reading(int64_t nowNanos, int64_t micLastSignalAt, bool micCapturing,
                                 int64_t systemLastSignalAt, bool systemCapturing, int64_t voiceWindowNanos);

  // The probe reads now, then the microphone's last signal and capturing, then the system's.
  static LivenessContract contract(std::shared_ptr<AudioChannelSignal> mic, std::shared_ptr<AudioChannelSignal> system,
                                   int64_t envelopeNanos, int64_t voiceWindowNanos, std::function<int64_t()> now);
};

}  // namespace orlume
