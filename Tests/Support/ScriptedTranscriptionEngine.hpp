// A speech engine for tests: answers with the utterances the test set, or fails, and records
// each file it was given together with what that file held at the time of the call (so a test
// can tell a decrypted copy from a sealed file after the copy is gone). Thread-safe.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/TranscriptionEngine.hpp"

namespace orlume::testing {

class ScriptedTranscriptionEngine final : public TranscriptionEngine {
 public:
  struct Call {
    std::filesystem::path file;
    std::vector<char> bytes;  // the file's content during the call (empty when unreadable)
  };

  explicit ScriptedTranscriptionEngine(std::vector<TranscriptUtterance> utterances = {},
                                       std::string name = "scripted:test")
      : utterances_(std::move(utterances)), name_(std::move(name)) {}

  std::string name() const override { return name_; }

  std::vector<TranscriptUtterance> transcribe(const std::filesystem::path& fileURL) override {
    std::ifstream in(fileURL, std::ios::binary);
    Call call{fileURL, std::vector<char>(std::istreambuf_iterator<char>(in), {})};
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    if (failWith_) throw std::runtime_error(*failWith_);
    return utterances_;
  }

  void setUtterances(std::vector<TranscriptUtterance> utterances) {
    std::lock_guard lock(mu_);
    utterances_ = std::move(utterances);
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
  std::vector<TranscriptUtterance> utterances_;  // guarded by mu_
  std::optional<std::string> failWith_;          // guarded by mu_
  std::vector<Call> calls_;                      // guarded by mu_
  const std::string name_;
};

}  // namespace orlume::testing
