// The knowledge-graph table "kg_edge": rebuilt whole from the live entity mentions and the
// episodes by way of the builder, and asked which entities go together, in which episodes and
// on which rows. Works over any pool: a read-only reader answers the questions, only a writer
// rebuilds. Holds no state beyond the pool: any number of threads; one rebuild at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/KnowledgeGraphBuilder.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

// One row of table "kg_edge". Edges are named by predicate and node references: row ids change
// with every rebuild.
struct KGEdgeRow {
  std::optional<int64_t> id{};
  std::string predicate;  // a KGPredicate word
  std::string subjectType;
  std::string subjectRef;
  std::string objectType;
  std::string objectRef;
  int64_t firstObservedWallclock = 0;
  int64_t lastObservedWallclock = 0;
  int64_t tzOffset = 0;
  int64_t observationCount = 0;
  double weight = 0;
  std::optional<int64_t> deletedAt{};

  static KGEdgeRow fromRow(const Statement& row);
  // Inserts the row and sets `id` to the new row id.
  void insert(DatabaseConnection& c);
  bool operator==(const KGEdgeRow&) const = default;
};

class KnowledgeGraphStore {
 public:
  static constexpr size_t rebuildBatchSize = 5000;

  struct RelatedEntity {
    int64_t entityId = 0;
    std::string kind;
    std::string name;
    int64_t observationCount = 0;  // episodes shared
    int64_t firstObservedWallclock = 0;
    int64_t lastObservedWallclock = 0;

    bool operator==(const RelatedEntity&) const = default;
  };

  // A row that shows one of two entities inside an episode they share.
  struct Evidence {
    std::string sourceTable;  // "transcript" or "ocr_observation"
    int64_t sourceId = 0;
    int64_t capturedWallclock = 0;  // of the mention

    bool operator==(const Evidence&) const = default;
  };

  // A writer pool (a DatabaseWriter) can also rebuild; any other reader only answers.
  explicit KnowledgeGraphStore(std::shared_ptr<DatabaseReader> dbPool,
                               KnowledgeGraphBuilder builder = KnowledgeGraphBuilder());

  // Derives every edge from one snapshot of the live mentions (those whose transcript row, or
  // screen-text row and its moment, are live) and of the episodes, and replaces the table with
  // them. Returns the number written. Writes in transactions of at most rebuildBatchSize rows;
  // readers see the old edges until the last one commits. Throws std::logic_error over a pool
  // that cannot write, and the database's errors; the table then keeps its old edges.
  int64_t rebuild() const;

  // Up to `limit` live entities (of `kind` when given) that share an episode with the entity:
  // most shared episodes first, then weight, then name.
  std::vector<RelatedEntity> relatedEntities(int64_t entityId, const std::optional<std::string>& kind,
                                             int64_t limit) const;

  // The episode nodes in which both entities appear, in no particular order.
  std::vector<KGNode> sharedEpisodes(int64_t a, int64_t b) const;

  // Up to `limit` live mentions of either entity inside the episodes both appear in, by
  // wall-clock time within each episode. A mention counts only when its row was captured in the
  // episode's own boot session: monotonic times of other boots say nothing about this episode.
  std::vector<Evidence> evidence(int64_t a, int64_t b, int64_t limit) const;

  // Every row of the table, soft-deleted ones included.
  int64_t edgeCount() const;

  // What moves when a rebuild could give another graph: live mentions × 1,000,003 + episodes,
  // wrapping on overflow.
  int64_t rebuildSignature() const;

 private:
  std::shared_ptr<DatabaseReader> dbPool_;
  std::shared_ptr<DatabaseWriter> writer_;  // the same pool when it can write
  KnowledgeGraphBuilder builder_;
};

}  // namespace orlume
