// Answers a question about the captured history with citations: finds a time window in the
// question when the caller gave none, retrieves numbered context, removes card numbers and
// credential-shaped text from everything that would leave the machine, and asks the language
// model under a time limit. Without a model, or when it fails or is too slow, it answers
// locally by listing the most relevant context. Never writes. Immutable once built: several
// threads may ask at once; `log` and `now` must be callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "OrlumeCore/Common/WorkerDeadline.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/RAGAnswer.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"

namespace orlume {

class RAGService {
 public:
  using Log = std::function<void(std::string_view)>;
  // Wall-clock nanoseconds since 1970.
  using Clock = std::function<int64_t()>;

  // Blocks listed by a local answer.
  static constexpr size_t localAnswerBlocks = 5;

  // `client` absent makes every answer local. `now` defaults to the system's wall clock.
  RAGService(RAGRetriever retriever, std::shared_ptr<const LLMClient> client, OutboundRedactor redactor,
             std::chrono::milliseconds timeout, Log log, Clock now = {});

  // The answer to `question` from at most `limit` context blocks. With `since` given, the
  // bounds are used as they are; with neither bound, a time phrase of the question sets them.
  // Throws only what the retrieval throws: a model that fails or is too slow gives a local
  // answer. Returns by `timeout` after the retrieval even when the model's request lingers.
  RAGAnswer answer(std::string_view question, std::optional<int64_t> since, std::optional<int64_t> until,
                   int limit) const;

  // The value of `operation`, or RAGError::timeout once `timeout` passed first. The operation
  // runs on a thread of its own with a stop token that is requested at the time-out; the caller
  // does not wait for it to end, so it must own (or share ownership of) everything it uses.
  // Errors of the operation are thrown as they are.
  template <class T>
  static T withTimeout(std::chrono::milliseconds timeout, std::function<T(std::stop_token)> operation);

 private:
  RAGAnswer fallback(const std::vector<ContextBlock>& blocks, const std::string& reason,
                     const std::optional<std::string>& windowLabel) const;
  // The failure line logged, then the local answer.
  RAGAnswer failedOver(const std::vector<ContextBlock>& blocks, const std::string& reason,
                       const std::optional<std::string>& windowLabel) const;
  // "EEE d MMM yyyy" in the user's locale and time zone.
  std::string today() const;

  RAGRetriever retriever_;
  std::shared_ptr<const LLMClient> client_;
  OutboundRedactor redactor_;
  std::chrono::milliseconds timeout_;
  Log log_;
  Clock now_;
};

template <class T>
T RAGService::withTimeout(std::chrono::milliseconds timeout, std::function<T(std::stop_token)> operation) {
  auto result = runWithDeadline(timeout, std::move(operation));
  if (!result) throw RAGError::timeout();
  return std::move(*result);
}

}  // namespace orlume
