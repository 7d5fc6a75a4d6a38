#include "orlumed/KnowledgeGraphLoop.hpp"

#include <string>

#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"

namespace orlume::daemon {

LoopSpec makeKnowledgeGraphLoop(RebuildLoopServices services) {
  const std::shared_ptr<DatabaseWriter> pool = services.pool;
  return makeIdleRebuildLoop(
      std::move(services),
      {.name = "knowledge-graph",
       .cadence = std::chrono::seconds(45),
       .idleThresholdSeconds = 90,
       .minSpacingNanos = knowledgeGraphSpacingNanos,
       .readyLine = "knowledge-graph loop ready (idle-rebuilt edges; appears_in + co_occurs_with)",
       .rebuiltLine = [](int64_t n) { return "knowledge graph rebuilt: " + std::to_string(n) + " edge(s) during idle"; },
       .signature = [pool]() -> std::optional<int64_t> {
         try {
           return KnowledgeGraphStore(pool).rebuildSignature();
         } catch (...) {
           return -1;
         }
       },
       // A fresh store per rebuild: it keeps nothing between them.
       .rebuild = [pool] { return KnowledgeGraphStore(pool).rebuild(); }});
}

}  // namespace orlume::daemon
