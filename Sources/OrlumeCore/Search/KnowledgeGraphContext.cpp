#include "OrlumeCore/Search/KnowledgeGraphContext.hpp"

namespace orlume {

std::vector<RAGRetriever::KnowledgeGraph::RelatedEntity> KnowledgeGraphContext::relatedEntities(int64_t entityId,
                                                                                               int64_t limit) const {
  std::vector<RelatedEntity> related;
  for (const KnowledgeGraphStore::RelatedEntity& entity : store_->relatedEntities(entityId, std::nullopt, limit)) {
    related.push_back({entity.entityId, entity.name, entity.lastObservedWallclock});
  }
  return related;
}

std::optional<std::string> KnowledgeGraphContext::firstSharedEpisodeRef(int64_t a, int64_t b) const {
  const std::vector<KGNode> episodes = store_->sharedEpisodes(a, b);
  if (episodes.empty()) return std::nullopt;
  return episodes.front().ref();
}

}  // namespace orlume
