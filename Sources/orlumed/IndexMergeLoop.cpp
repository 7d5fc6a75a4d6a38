#include "orlumed/IndexMergeLoop.hpp"

#include <exception>
#include <optional>
#include <string>

#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Storage/FullTextIndexMerger.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr double kIdleSeconds = 60;
constexpr auto kWorkLeftInterval = std::chrono::seconds(5);

struct IndexMergeState {
  IndexMergeLoopServices services;
  std::shared_ptr<ResourceGovernor> governor;
  std::optional<FullTextIndexMerger> merger;
  int64_t stepsSinceMerged = 0;  // steps of the merge under way, across passes

  explicit IndexMergeState(IndexMergeLoopServices s) : services(std::move(s)) {}

  // True when work is left for the next pass.
  bool pass(std::stop_token stop) {
    bool workLeft = false;
    runIdleGatedPass({.idleThresholdSeconds = kIdleSeconds,
                      .isDraining = services.isDraining,
                      .idleSeconds = services.idleSeconds,
                      .permitMaintenance = [this] { return governor->permit(WorkClass::maintenance); },
                      .work = [&](std::stop_token token) { workLeft = merge(token); }},
                     stop);
    return workLeft;
  }

  bool merge(std::stop_token stop) {
    FullTextIndexMerger::Pass done;
    try {
      done = merger->run(services.stepsPerPass, stop);
    } catch (const std::exception& error) {
      services.log(std::string("full-text index merge failed: ") + error.what());
      return false;
    }
    stepsSinceMerged += done.steps;
    if (!done.merged) return true;
    if (stepsSinceMerged > 0) {
      services.log("merged the full-text indexes during idle (" + std::to_string(stepsSinceMerged) + " step(s))");
    }
    stepsSinceMerged = 0;
    return false;
  }
};

}  // namespace

LoopSpec makeIndexMergeLoop(IndexMergeLoopServices services) {
  if (!services.isDraining) services.isDraining = [] { return false; };
  if (!services.idleSeconds) services.idleSeconds = [] { return 0.0; };
  auto state = std::make_shared<IndexMergeState>(std::move(services));
  LoopSpec spec;
  spec.name = "index-merge";
  spec.cadence = std::chrono::seconds(60);
  spec.setUp = [state](std::stop_token) {
    auto& s = state->services;
    state->governor = s.makeGovernor ? s.makeGovernor()
                                     : std::make_shared<ResourceGovernor>(std::make_unique<SystemResourceProbe>(),
                                                                          ResourceBudget::defaultBudget());
    state->merger.emplace(s.pool, s.pagesPerStep > 0 ? s.pagesPerStep : FullTextIndexMerger::defaultPagesPerStep);
    s.log("full-text index merge loop ready (bounded steps at idle)");
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    if (state->pass(stop)) return std::chrono::nanoseconds(kWorkLeftInterval);
    return std::nullopt;
  };
  return spec;
}

}  // namespace orlume::daemon
