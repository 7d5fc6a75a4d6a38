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
                                                       std::shared_ptr<const APIKeySource> keys) {
  try {
    keys->apiKey();
  } catch (const RAGError& error) {
    if (error.code() != RAGError::Code::missingKey) throw;
    return nullptr;
  }
  return std::make_shared<FireworksLLMClient>(cloudModelName(requested, environment), std::move(keys));
}

std::shared_ptr<LLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                              const XdgDirectories::Environment& environment) {
  return cloudLanguageModel(requested, environment, std::make_shared<const KeychainAPIKeySource>());
}

}  // namespace orlume::daemon
