#include "orlumed/IdleRebuildLoop.hpp"

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

struct IdleRebuildState {
  RebuildLoopServices services;
  IdleRebuildPlan plan;
  std::shared_ptr<ResourceGovernor> governor;
  int64_t lastRebuildNanos = 0;  // monotonic time of the last attempt
  int64_t lastSignature = -1;    // matches no real signature

  IdleRebuildState(RebuildLoopServices s, IdleRebuildPlan p) : services(std::move(s)), plan(std::move(p)) {}

  void pass(std::stop_token) {
    const std::optional<int64_t> signature = plan.signature();
    if (!signature) return;
    const int64_t now = services.monotonicNow();
    if (*signature == lastSignature || now - lastRebuildNanos < plan.minSpacingNanos) return;
    int64_t rebuilt = 0;
    try {
      rebuilt = services.rebuild ? services.rebuild() : plan.rebuild();
    } catch (...) {
      rebuilt = 0;  // counted as an attempt: retried only once the inputs move again
    }
    services.log(plan.rebuiltLine(rebuilt));
    lastRebuildNanos = now;
    lastSignature = *signature;
  }
};

}  // namespace

LoopSpec makeIdleRebuildLoop(RebuildLoopServices services, IdleRebuildPlan plan) {
  if (!services.isDraining) services.isDraining = [] { return false; };
  if (!services.idleSeconds) services.idleSeconds = [] { return 0.0; };
  if (!services.monotonicNow) services.monotonicNow = [] { return CaptureClock::monotonicNanosNow(); };
  auto state = std::make_shared<IdleRebuildState>(std::move(services), std::move(plan));
  LoopSpec spec;
  spec.name = state->plan.name;
  spec.cadence = state->plan.cadence;
  spec.setUp = [state](std::stop_token) {
    if (state->plan.setUp) state->plan.setUp();
    auto& s = state->services;
    state->governor = loopGovernor(s.makeGovernor);
    s.log(state->plan.readyLine);
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    runIdleGatedPass({.idleThresholdSeconds = state->plan.idleThresholdSeconds,
                      .isDraining = state->services.isDraining,
                      .idleSeconds = state->services.idleSeconds,
                      .permitMaintenance = [state] { return state->governor->permit(WorkClass::maintenance); },
                      .work = [state](std::stop_token token) { state->pass(token); }},
                     stop);
    return std::nullopt;
  };
  return spec;
}

}  // namespace orlume::daemon
