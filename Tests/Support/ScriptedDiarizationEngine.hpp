// A diarization engine for tests: answers with the turns the test set, or fails, and records
// each file it was given with whether that file existed during the call (so a test can tell
// that a decrypted copy was handed over and later removed). Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/DiarizationEngine.hpp"

namespace orlume::testing {

class ScriptedDiarizationEngine final : public DiarizationEngine {
 public:
  struct Call {
    std::filesystem::path file;
    bool existed = false;
  };

  explicit ScriptedDiarizationEngine(std::vector<SpeakerTurn> turns = {}) : turns_(std::move(turns)) {}

  std::string name() const override { return "scripted:diarizer"; }

  std::vector<SpeakerTurn> diarize(const std::filesystem::path& fileURL) override {
    std::lock_guard lock(mu_);
    std::error_code ignored;
    calls_.push_back({fileURL, std::filesystem::exists(fileURL, ignored)});
    if (failWith_) throw std::runtime_error(*failWith_);
    return turns_;
  }

  void setTurns(std::vector<SpeakerTurn> turns) {
    std::lock_guard lock(mu_);
    turns_ = std::move(turns);
  }
  void failWith(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    failWith_ = std::move(message);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SpeakerTurn> turns_;
  std::optional<std::string> failWith_;
  std::vector<Call> calls_;
};

}  // namespace orlume::testing
