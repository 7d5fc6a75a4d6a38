// The liveness contracts of the daemon's background producers (transcription, diarization,
// enrichment, meeting synthesis), each read from the database alone. Stateless; the probes may
// run on any thread, each in a read of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "OrlumeCore/Observability/LivenessContract.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

// How long each producer's output may stand still under demand, in nanoseconds.
struct ProducerContractEnvelopes {
  int64_t transcription = 900'000'000'000;
  int64_t diarization = 900'000'000'000;
  int64_t enrichment = 900'000'000'000;
  int64_t synthesis = 2'700'000'000'000;
};

class ProducerContracts {
 public:
  // Declaration order is the order of allKinds() and of all().
  enum class Kind { transcription, diarization, enrichment, synthesis };
  static const std::vector<Kind>& allKinds();

  using Envelopes = ProducerContractEnvelopes;

  using Clock = std::function<int64_t()>;

  // The four contracts, in kind order. `now` (default: the capture clock's wall-clock
  // nanoseconds) sets the synthesis cutoff at every probe: meetings that ended at least
  // `synthesisSettleNanos` ago are demand. A probe whose read fails answers nothing.
  static std::vector<LivenessContract> all(std::shared_ptr<DatabaseReader> dbPool, Clock now = {},
                                           Envelopes envelopes = {}, int64_t synthesisSettleNanos = 600'000'000'000);
  static LivenessContract contract(Kind kind, std::shared_ptr<DatabaseReader> dbPool, Clock now = {},
                                   Envelopes envelopes = {}, int64_t synthesisSettleNanos = 600'000'000'000);

  ProducerContracts() = delete;
};

std::string_view toString(ProducerContracts::Kind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<ProducerContracts::Kind> producerContractKindFromString(std::string_view word);

}  // namespace orlume
