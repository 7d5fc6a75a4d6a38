#include "orlumed/RetentionLoop.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "OrlumeCore/Storage/RetentionSweeper.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr int64_t kBytesPerMegabyte = 1'000'000;

struct SignedInteger {
  bool wellFormed = false;  // an optional sign, then ASCII digits only
  std::optional<int64_t> value;  // absent when well formed but beyond 64 bits
};

SignedInteger readSignedInteger(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  // from_chars takes "-" but not "+": hand it the text without a plus.
  const std::string_view parsed = negative ? text : digits;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (error != std::errc() || end != parsed.data() + parsed.size()) return {true, std::nullopt};
  return {true, value};
}

std::string budgetText(const std::optional<int64_t>& bytes) {
  return bytes ? std::to_string(*bytes / kBytesPerMegabyte) + "MB" : std::string("\u221e");
}

struct RetentionLoopState {
  RetentionLoopServices services;
  std::optional<RetentionSweeper> sweeper;

  explicit RetentionLoopState(RetentionLoopServices s) : services(std::move(s)) {}
};

}  // namespace

BudgetReading readBudgetMegabytes(const std::optional<std::string>& value) {
  if (!value || value->empty()) return {};
  constexpr int64_t largest = std::numeric_limits<int64_t>::max() / kBytesPerMegabyte;
  const SignedInteger megabytes = readSignedInteger(*value);
  if (!megabytes.wellFormed) return {std::nullopt, "not a whole number of megabytes"};
  if (megabytes.value && *megabytes.value <= 0) return {std::nullopt, "a budget must be at least 1 MB"};
  if (!megabytes.value || *megabytes.value > largest) {
    if (value->front() == '-') return {std::nullopt, "a budget must be at least 1 MB"};
    return {std::nullopt, "too large (at most " + std::to_string(largest) + " MB)"};
  }
  return {*megabytes.value * kBytesPerMegabyte, ""};
}

RetentionPolicy retentionPolicyFromEnvironment(const XdgDirectories::Environment& environment, const Log& log) {
  const auto read = [&](const char* variable) -> std::optional<int64_t> {
    const std::optional<std::string> value = environment ? environment(variable) : std::nullopt;
    const BudgetReading reading = readBudgetMegabytes(value);
    if (!reading.refusal.empty() && log) {
      log(std::string("retention: \u26a0\ufe0f ignoring ") + variable + "=\"" + *value + "\" \u2014 " +
          reading.refusal + "; that budget stays unset");
    }
    return reading.bytes;
  };
  RetentionPolicy policy;
  policy.videoBudgetBytes = read(videoBudgetVariable);
  policy.audioBudgetBytes = read(audioBudgetVariable);
  return policy;
}

LoopSpec makeRetentionLoop(RetentionLoopServices services) {
  auto state = std::make_shared<RetentionLoopState>(std::move(services));
  LoopSpec spec;
  spec.name = "retention";
  spec.cadence = std::chrono::seconds(300);
  spec.setUp = [state](std::stop_token) {
    auto& s = state->services;
    const RetentionPolicy policy = retentionPolicyFromEnvironment(s.environment, s.log);
    if (!policy.isActive()) {
      s.log("retention: disabled (set ORLUME_VIDEO_BUDGET_MB / _AUDIO_BUDGET_MB to enable)");
      return false;
    }
    std::shared_ptr<ResourceGovernor> governor = loopGovernor(s.makeGovernor);
    state->sweeper.emplace(s.pool, s.baseDir, policy, std::move(governor), s.log);
    s.log("retention loop ready (video=" + budgetText(policy.videoBudgetBytes) +
          ", audio=" + budgetText(policy.audioBudgetBytes) + ")");
    return true;
  };
  spec.step = [state](std::stop_token) -> std::optional<std::chrono::nanoseconds> {
    // The sweeper reports what it evicted, or why it held back, itself.
    state->sweeper->sweep(false);
    return std::nullopt;
  };
  return spec;
}

}  // namespace orlume::daemon
