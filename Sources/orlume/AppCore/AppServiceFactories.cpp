#include "orlume/AppCore/AppServiceFactories.hpp"

#include <chrono>
#include <string>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/StoreAnswering.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "orlume/AppCore/DecryptedCopies.hpp"

namespace orlume::app {

std::shared_ptr<DatabaseReadOnlyPool> AppServiceFactories::makeReader() const {
  return AppReaderFactory::makeReader(directories, makeKeyStore);
}

OpenReader AppServiceFactories::openReader() const {
  return [factories = *this] { return factories.makeReader(); };
}

std::shared_ptr<const RAGService> AppServiceFactories::makeRAGService() const {
  std::shared_ptr<DatabaseReadOnlyPool> pool;
  try {
    pool = makeReader();
  } catch (...) {
    return nullptr;
  }
  // Set but empty still names the model: an empty name is the user's choice to pass on.
  const std::optional<std::string> configured = environment ? environment("FIREWORKS_MODEL") : std::nullopt;
  const std::string model = configured ? *configured : std::string(FireworksLLMClient::defaultModel);
  std::shared_ptr<const LLMClient> client;
  try {
    client = std::make_shared<FireworksLLMClient>(model, KeychainAPIKeySource().apiKey());
  } catch (...) {
    // No key: answers are composed from the retrieved moments alone.
  }
  auto logLine = log;
  return std::make_shared<RAGService>(
      storeAnsweringService(pool, embeddingEngine, std::move(client), [logLine](std::string_view message) {
        if (logLine) logLine("Orlume ask: " + std::string(message));
      }));
}

bool AppServiceFactories::hasCloudModel() {
  // The same key makeRAGService would hand the cloud model.
  try {
    return !KeychainAPIKeySource().apiKey().empty();
  } catch (...) {
    return false;
  }
}

std::shared_ptr<FrameExtractor> AppServiceFactories::makeFrameExtractor() const {
  try {
    const std::filesystem::path url = OrlumeStore::defaultDatabaseURL(directories);
    const std::optional<SymmetricKey> key = AppReaderFactory::keyFor(url, makeKeyStore);
    auto pool = AppReaderFactory::openAt(url, makeKeyStore);
    std::shared_ptr<const MediaVault> vault;
    if (key) vault = std::make_shared<MediaVault>(*key, DecryptedCopies::folder(directories));
    return std::make_shared<AVFrameExtractor>(url.parent_path(), pool, vault, AVFrameExtractor::Options{.keepChunkOpen = true});
  } catch (...) {
    return nullptr;
  }
}

}  // namespace orlume::app
