#include "OrlumeCore/Audio/CrossChannelAudioLiveness.hpp"

namespace orlume {

ContractReading CrossChannelAudioLiveness::reading(int64_t nowNanos, int64_t micLastSignalAt, bool micCapturing,
                                                   int64_t systemLastSignalAt, bool systemCapturing,
                                                   int64_t voiceWindowNanos) {
  const bool spokeRecently = micLastSignalAt >= 1 && nowNanos - micLastSignalAt < voiceWindowNanos;
  return ContractReading{spokeRecently && micCapturing && systemCapturing, systemLastSignalAt};
}

LivenessContract CrossChannelAudioLiveness::contract(std::shared_ptr<AudioChannelSignal> mic,
                                                     std::shared_ptr<AudioChannelSignal> system, int64_t envelopeNanos,
                                                     int64_t voiceWindowNanos, std::function<int64_t()> now) {
  LivenessContract contract;
  contract.name = contractName;
  contract.envelopeNanos = envelopeNanos;
  contract.probe = [mic = std::move(mic), system = std::move(system), voiceWindowNanos,
                    now = std::move(now)]() -> std::optional<ContractReading> {
    const int64_t nowNanos = now();
    const int64_t micLast = mic->lastSignalAtNanos();
    const bool micCapturing = mic->isCapturingNow();
    const int64_t systemLast = system->lastSignalAtNanos();
    const bool systemCapturing = system->isCapturingNow();
    return reading(nowNanos, micLast, micCapturing, systemLast, systemCapturing, voiceWindowNanos);
  };
  return contract;
}

}  // namespace orlume
