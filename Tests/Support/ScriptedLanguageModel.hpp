// A language model for the consolidation tests: answers each call with the next scripted reply
// (or throws the scripted error) and records the prompts it was sent.
#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "OrlumeCore/Search/LLMClient.hpp"

namespace orlume::testing {

class ScriptedLanguageModel final : public LLMClient {
 public:
  struct Call {
    std::string systemPrompt;
    std::string userPrompt;
  };
  using Reply = std::variant<std::string, std::exception_ptr>;

  explicit ScriptedLanguageModel(std::vector<Reply> replies = {}, std::string name = "scripted-model")
      : replies_(replies.begin(), replies.end()), name_(std::move(name)) {}

  // Adds replies after those still waiting.
  void script(const std::vector<Reply>& replies) {
    std::lock_guard lock(mu_);
    replies_.insert(replies_.end(), replies.begin(), replies.end());
  }

  std::string modelName() const override { return name_; }

  std::string synthesize(const std::string& systemPrompt, const std::string& userPrompt,
                         std::stop_token = {}) const override {
    std::lock_guard lock(mu_);
    calls.push_back({systemPrompt, userPrompt});
    if (replies_.empty()) throw std::runtime_error("no scripted reply left");
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&reply)) std::rethrow_exception(*error);
    return std::get<std::string>(reply);
  }

  mutable std::vector<Call> calls;  // guarded by mu_ while calls run

 private:
  mutable std::mutex mu_;
  mutable std::deque<Reply> replies_;
  std::string name_;
};

}  // namespace orlume::testing
