// The one error of every language-model caller: no key, the service refused or answered
// nonsense, the service could not be reached, or it took too long. Callers branch on the code
// (offline and timeout postpone work; the rest fail it) and show `what()`, which never holds the
// key.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orlume {

class RAGError : public std::runtime_error {
 public:
  enum class Code { missingKey, apiError, offline, timeout };

  // "no API key (set <where>)": `where` names the places a key is looked for, or why storing
  // one failed.
  static RAGError missingKey(std::string_view where);
  // "API error: <detail>"
  static RAGError apiError(std::string_view detail);
  // "offline"
  static RAGError offline();
  // "model timed out"
  static RAGError timeout();

  Code code() const noexcept { return code_; }
  // The text the case carries (empty for offline and timeout).
  const std::string& payload() const noexcept { return payload_; }
  std::string_view description() const noexcept { return what(); }

  // Equal when the case and its text are.
  bool operator==(const RAGError& other) const noexcept {
    return code_ == other.code_ && payload_ == other.payload_;
  }

 private:
  RAGError(Code code, std::string payload, const std::string& description)
      : std::runtime_error(description), code_(code), payload_(std::move(payload)) {}

  Code code_;
  std::string payload_;
};

}  // namespace orlume
