#include "orlumed/CloudLanguageModel.hpp"

#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume::daemon {

std::string cloudModelName(const std::optional<std::string>& requested, const XdgDirectories::Environment& environment) {
  if (requested) return *requested;
  if (auto named = environment(modelNameVariable)) return *named;
  return FireworksLLMClient::defaultModel;
}

std::shared_ptr<LLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                              const XdgDirectories::Environment& environment) {
  std::string key;
  try {
    key = KeychainAPIKeySource().apiKey();
  } catch (const RAGError& error) {
    if (error.code() != RAGError::Code::missingKey) throw;
    return nullptr;
  }
  return std::make_shared<FireworksLLMClient>(cloudModelName(requested, environment), std::move(key));
}

}  // namespace orlume::daemon
