// The language-model client of the product: one HTTPS POST to the chat-completions endpoint of
// the hosted model service per call, with the user's key as a bearer token. Copies share one
// usage object, which records the token counts of the last reply; the counters are guarded by a
// mutex, so copies may be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/Search/APIKeySource.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"

namespace orlume {

class FireworksLLMClient final : public LLMClient {
 public:
  static constexpr const char* defaultModel = "accounts/fireworks/models/kimi-k2p6";
  static constexpr const char* defaultBaseURL = "https://api.fireworks.ai";
  static constexpr const char* endpointPath = "/inference/v1/chat/completions";
  // Replaces defaultBaseURL: scheme, host, optional port and optional path prefix, for a local
  // stand-in of the service.
  static constexpr const char* baseURLVariable = "ORLUME_LLM_BASE_URL";
  static constexpr int maxTokens = 8192;
  static constexpr double temperature = 0.3;
  // Bytes of an error reply's body quoted in the error text.
  static constexpr size_t errorBodyBytes = 300;

  struct UsageCounts {
    int64_t prompt = 0;
    int64_t completion = 0;
    int64_t total = 0;
    bool operator==(const UsageCounts&) const = default;
  };

  // Token counters of the last reply that carried them; shared by the copies of one client.
  class Usage {
   public:
    UsageCounts read() const;
    void write(const UsageCounts& counts);

   private:
    mutable std::mutex mu_;
    UsageCounts counts_;  // guarded by mu_
  };

  // Reads baseURLVariable once, here. Never throws: a base URL that is not usable is reported by
  // every synthesize call instead.
  FireworksLLMClient(std::string modelName, std::string apiKey);
  // The same, asking `keys` for the key before every request, so that a key the user removed
  // is never sent and a new one is sent at once. `keys` must not be null.
  FireworksLLMClient(std::string modelName, std::shared_ptr<const APIKeySource> keys);

  std::string modelName() const override { return modelName_; }
  // The URL requests go to ("" when the base URL from the environment is not usable).
  const std::string& endpoint() const noexcept { return endpoint_; }
  const std::shared_ptr<Usage>& usage() const noexcept { return usage_; }

  // Longest a request may take, connection included (90 s unless changed).
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(90)};

  // Throws RAGError: missingKey when the key source has no key (nothing is sent); apiError when
  // the key holds a line break (it would forge headers) or the
  // base URL is unusable; offline when the host cannot be found or reached; timeout past
  // requestTimeout or on a stop request; apiError "HTTP <code>: <first 300 bytes>" for a status
  // outside 200-299; apiError "unexpected response shape" when the reply lacks
  // choices[0].message.content; nlohmann::json::parse_error when the reply is not JSON. A failed
  // call leaves the usage counters alone.
  std::string synthesize(const std::string& systemPrompt, const std::string& userPrompt,
                         std::stop_token stop = {}) const override;

  // The request body: model, the two messages, max_tokens and temperature.
  std::string requestBody(const std::string& systemPrompt, const std::string& userPrompt) const;

  // `base` + endpointPath, or nothing when `base` is not an http or https URL without query,
  // fragment, user information or white space.
  static std::optional<std::string> endpointFor(std::string_view base);

 private:
  std::string modelName_;
  std::string apiKey_;
  std::shared_ptr<const APIKeySource> keys_;  // when set, asked instead of apiKey_
  std::string endpoint_;
  std::string baseURLProblem_;  // why the environment's base URL was refused, when it was
  std::shared_ptr<Usage> usage_;
};

}  // namespace orlume
