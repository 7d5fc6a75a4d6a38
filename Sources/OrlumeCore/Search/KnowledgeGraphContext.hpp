// The knowledge graph as question answering reads it: the entities that share episodes with a
// named one, and an episode they share, from the knowledge-graph store. Holds the store only;
// any thread, as the store allows.
#pragma once

#include <memory>

#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"

namespace orlume {

class KnowledgeGraphContext final : public RAGRetriever::KnowledgeGraph {
 public:
  explicit KnowledgeGraphContext(std::shared_ptr<const KnowledgeGraphStore> store) : store_(std::move(store)) {}

  // Of any kind, most shared episodes first (the store's order).
  std::vector<RelatedEntity> relatedEntities(int64_t entityId, int64_t limit) const override;
  // The reference text ("p:<boot>:<start>") of the first shared episode the store lists.
  std::optional<std::string> firstSharedEpisodeRef(int64_t a, int64_t b) const override;

 private:
  std::shared_ptr<const KnowledgeGraphStore> store_;
};

}  // namespace orlume
