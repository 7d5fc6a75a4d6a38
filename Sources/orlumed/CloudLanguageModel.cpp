#include "orlumed/CloudLanguageModel.hpp"

#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume::daemon {

std::string cloudModelName(const std::optional<std::string>& requested, const XdgDirectories::Environment& environment) {
  if (requested) return *requested;
  if (auto named = environment(modelNameVariable)) return *named;
  return FireworksLLMClient::defaultModel;
}

std::shared_ptr<FireworksLLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                                       const XdgDirectories::Environment& environment,
                                                       const APIKeySource& keys) {
  std::string key;
  try {
    key = keys.apiKey();
  } catch (const RAGError& error) {
    if (error.code() != RAGError::Code::missingKey) throw;
    return nullptr;
  }
  return std::make_shared<FireworksLLMClient>(cloudModelName(requested, environment), std::move(key));
}

std::shared_ptr<LLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                              const XdgDirectories::Environment& environment) {
  return cloudLanguageModel(requested, environment, KeychainAPIKeySource());
}

}  // namespace orlume::daemon
