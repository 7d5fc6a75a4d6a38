#include "OrlumeCore/Search/StoreAnswering.hpp"

#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"
#include "OrlumeCore/Search/KnowledgeGraphContext.hpp"
#include "OrlumeCore/Search/OnDemandEmbeddingEngine.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"

namespace orlume {

RAGService storeAnsweringService(const std::shared_ptr<DatabaseReadOnlyPool>& reader,
                                 std::shared_ptr<const EmbeddingEngine> engine,
                                 std::shared_ptr<const LLMClient> client, RAGService::Log log) {
  RAGRetriever retriever(SearchService(reader, std::move(engine)), reader,
                         std::make_shared<KnowledgeGraphContext>(std::make_shared<KnowledgeGraphStore>(reader)));
  return RAGService(std::move(retriever), std::move(client), OutboundRedactor(), storeAnswerTimeout, std::move(log));
}

std::shared_ptr<const EmbeddingEngine> storeEmbeddingEngineOnFirstUse() {
  return std::make_shared<OnDemandEmbeddingEngine>(
      []() -> std::shared_ptr<const EmbeddingEngine> { return WordNetEmbeddingEngine::make("en"); });
}

}  // namespace orlume
