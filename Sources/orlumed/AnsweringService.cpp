#include "orlumed/AnsweringService.hpp"

#include "OrlumeCore/Search/OnDemandEmbeddingEngine.hpp"
#include "OrlumeCore/Search/StoreAnswering.hpp"

namespace orlume::daemon {

RAGService answeringService(const std::shared_ptr<DatabaseReadOnlyPool>& reader,
                            std::shared_ptr<const EmbeddingEngine> engine, std::shared_ptr<const LLMClient> client,
                            RAGService::Log log) {
  return storeAnsweringService(reader, std::move(engine), std::move(client), std::move(log));
}

std::shared_ptr<const EmbeddingEngine> embeddingEngineOnFirstUse(const CommandContext& context) {
  if (!context.makeEmbeddingEngine) return nullptr;
  return std::make_shared<OnDemandEmbeddingEngine>(context.makeEmbeddingEngine);
}

}  // namespace orlume::daemon
