// The app's factories of what reads the daemon's database: the reader every model opens, the
// question-answering service of ask mode and the frame extractor behind the frame cache. All
// three open the same default database with the same key (AppReaderFactory). Each call opens
// its own reader. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Search/StoreAnswering.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"

namespace orlume::app {

struct AppServiceFactories {
  XdgDirectories directories;
  KeyStoreMaker makeKeyStore;
  std::function<void(std::string_view)> log;  // the app's log; ask lines get "Orlume ask: "
  // Reads a variable of the environment (the model name).
  XdgDirectories::Environment environment;
  // Ask mode searches by meaning with the daemon's own engine, so the app and the "ask" command
  // retrieve the same context for one question. Shared by every copy, loaded at its first use.
  std::shared_ptr<const EmbeddingEngine> embeddingEngine = storeEmbeddingEngineOnFirstUse();

  // Throws as AppReaderFactory::makeReader.
  std::shared_ptr<DatabaseReadOnlyPool> makeReader() const;
  OpenReader openReader() const;
  // Search by words and by meaning, the knowledge graph's lines, and the language model when a
  // key is stored (else answers are composed locally). Null when the store cannot be opened.
  std::shared_ptr<const RAGService> makeRAGService() const;
  // A language-model key is at hand, so makeRAGService's answers send their retrieved context
  // to the cloud model. May block on the keyring.
  static bool hasCloudModel();
  // Null when the store cannot be opened; plaintext media without a key.
  std::shared_ptr<FrameExtractor> makeFrameExtractor() const;
};

}  // namespace orlume::app
