// The road to a cloud language model: one system prompt and one user prompt in, the model's
// reply text out. Implementations are safe to call from several threads at once; each call is
// one request, never retried.
#pragma once

#include <stop_token>
#include <string>

namespace orlume {

class LLMClient {
 public:
  virtual ~LLMClient() = default;

  // The model slug that answers.
  virtual std::string modelName() const = 0;

  // The model's reply, as received. Blocks for the length of the request. A stop request on
  // `stop` ends the transfer at once and throws RAGError::timeout, as running out of time does,
  // so that callers postpone rather than fail. Throws RAGError (offline, timeout, apiError) and,
  // for a reply that is not JSON, the JSON reader's error.
  virtual std::string synthesize(const std::string& systemPrompt, const std::string& userPrompt,
                                 std::stop_token stop = {}) const = 0;
};

}  // namespace orlume
