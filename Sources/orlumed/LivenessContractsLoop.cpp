#include "orlumed/LivenessContractsLoop.hpp"

#include <exception>
#include <optional>
#include <string>

#include "OrlumeCore/Observability/ContractAlerter.hpp"
#include "OrlumeCore/Observability/ContractMonitor.hpp"
#include "OrlumeCore/Observability/ProducerContracts.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume::daemon {

namespace {

struct LivenessLoopState {
  LivenessContractsLoopServices services;
  std::optional<ContractMonitor> monitor;
  ContractAlerter alerter;

  explicit LivenessLoopState(LivenessContractsLoopServices s) : services(std::move(s)) {}
};

}  // namespace

LoopSpec makeLivenessContractsLoop(LivenessContractsLoopServices services) {
  auto state = std::make_shared<LivenessLoopState>(std::move(services));
  LoopSpec spec;
  spec.name = "liveness";
  spec.cadence = std::chrono::seconds(60);
  spec.setUp = [state](std::stop_token) {
    auto& s = state->services;
    const ProducerContracts::Clock wallclock = [now = s.now] { return now().wallclockNanos; };
    state->monitor.emplace(wallclock);
    ProducerContracts::Envelopes envelopes;
    envelopes.transcription = 900'000'000'000;
    envelopes.diarization = 900'000'000'000;
    envelopes.enrichment = 900'000'000'000;
    envelopes.synthesis = 2'700'000'000'000;
    std::vector<LivenessContract> producers = ProducerContracts::all(s.pool, wallclock, envelopes, 600'000'000'000);
    if (s.speechModelPresent) {
      const size_t transcription = static_cast<size_t>(ProducerContracts::Kind::transcription);
      producers.at(transcription).waitsForKnownCause = [present = s.speechModelPresent] { return !present(); };
    }
    for (auto& contract : producers) state->monitor->registerContract(std::move(contract));
    for (const auto& contract : s.extraContracts) state->monitor->registerContract(contract);
    const size_t count = state->monitor->evaluate().size();
    s.log("liveness contracts loop ready (output-liveness beside heartbeat; " + std::to_string(count) +
          " producers)");
    return true;
  };
  spec.step = [state](std::stop_token) -> std::optional<std::chrono::nanoseconds> {
    auto& s = state->services;
    const auto outcome = state->alerter.reconcile(state->monitor->evaluate());
    s.publisher->setCaptureHealth(outcome.alert);
    for (const ContractReport& report : outcome.newlyViolated) {
      const std::string detail = ContractAlerter::eventDetail(report);
      s.log("\u26A0\uFE0F LIVENESS CONTRACT VIOLATED \u2014 " + detail +
            " (producer beating but not producing; #186)");
      try {
        const CaptureStateEvent event(s.now(), CaptureStateEvent::Kind::livenessContractViolated, detail);
        s.pool->write([&](DatabaseConnection& db) { event.insert(db); });
      } catch (const std::exception& error) {
        s.log(std::string("liveness: \u26A0\uFE0F FAILED to persist timeline gap: ") + error.what());
      }
    }
    return std::nullopt;
  };
  return spec;
}

}  // namespace orlume::daemon
