#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"

#include <algorithm>
#include <stdexcept>

#include "OrlumeCore/Storage/StagedRebuild.hpp"

namespace orlume {

namespace {

const StagedRebuild& edgeRebuild() {
  static const StagedRebuild plan{
      .table = "kg_edge",
      .staging = "kg_edge_rebuild",
      .columns = "predicate, subject_type, subject_ref, object_type, object_ref, first_observed_wallclock, "
                 "last_observed_wallclock, tz_offset, observation_count, weight",
      .batchSize = KnowledgeGraphStore::rebuildBatchSize};
  return plan;
}

// A mention takes the boot session of its transcript row, or of the moment behind its screen
// text; mentions whose row is gone are left out.
constexpr const char* kLiveMentions =
    "SELECT em.entity_id AS eid, t.boot_session AS boot, em.captured_monotonic AS mono, "
    "em.captured_wallclock AS wall, em.tz_offset AS tz FROM entity_mention em "
    "JOIN transcript t ON em.source_table = 'transcript' AND t.id = em.source_id "
    "WHERE em.deleted_at IS NULL AND t.deleted_at IS NULL "
    "UNION ALL "
    "SELECT em.entity_id, mo.boot_session, em.captured_monotonic, em.captured_wallclock, em.tz_offset "
    "FROM entity_mention em JOIN ocr_observation o ON em.source_table = 'ocr_observation' AND o.id = em.source_id "
    "JOIN moment mo ON mo.id = o.moment_id "
    "WHERE em.deleted_at IS NULL AND o.deleted_at IS NULL AND mo.deleted_at IS NULL";

// The same live mentions, of two entities inside one episode's bounds and boot session.
constexpr const char* kEpisodeEvidence =
    "SELECT em.source_table AS st, em.source_id AS sid, em.captured_wallclock AS w FROM entity_mention em "
    "JOIN transcript t ON em.source_table = 'transcript' AND t.id = em.source_id "
    "WHERE em.entity_id IN (?1, ?2) AND em.captured_monotonic BETWEEN ?3 AND ?4 AND em.deleted_at IS NULL "
    "AND t.deleted_at IS NULL AND t.boot_session = ?5 "
    "UNION ALL "
    "SELECT em.source_table, em.source_id, em.captured_wallclock FROM entity_mention em "
    "JOIN ocr_observation o ON em.source_table = 'ocr_observation' AND o.id = em.source_id "
    "JOIN moment mo ON mo.id = o.moment_id "
    "WHERE em.entity_id IN (?1, ?2) AND em.captured_monotonic BETWEEN ?3 AND ?4 AND em.deleted_at IS NULL "
    "AND o.deleted_at IS NULL AND mo.deleted_at IS NULL AND mo.boot_session = ?5 "
    "ORDER BY w";

}  // namespace

KGEdgeRow KGEdgeRow::fromRow(const Statement& row) {
  return {.id = row.get<int64_t>("id"),
          .predicate = row.get<std::string>("predicate"),
          .subjectType = row.get<std::string>("subject_type"),
          .subjectRef = row.get<std::string>("subject_ref"),
          .objectType = row.get<std::string>("object_type"),
          .objectRef = row.get<std::string>("object_ref"),
          .firstObservedWallclock = row.get<int64_t>("first_observed_wallclock"),
          .lastObservedWallclock = row.get<int64_t>("last_observed_wallclock"),
          .tzOffset = row.get<int64_t>("tz_offset"),
          .observationCount = row.get<int64_t>("observation_count"),
          .weight = row.get<double>("weight"),
          .deletedAt = row.get<std::optional<int64_t>>("deleted_at")};
}

void KGEdgeRow::insert(DatabaseConnection& c) {
  c.execute(
      "INSERT INTO kg_edge (id, predicate, subject_type, subject_ref, object_type, object_ref, "
      "first_observed_wallclock, last_observed_wallclock, tz_offset, observation_count, weight, deleted_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
      id, predicate, subjectType, subjectRef, objectType, objectRef, firstObservedWallclock, lastObservedWallclock,
      tzOffset, observationCount, weight, deletedAt);
  id = c.lastInsertRowId();
}

KnowledgeGraphStore::KnowledgeGraphStore(std::shared_ptr<DatabaseReader> dbPool, KnowledgeGraphBuilder builder)
    : dbPool_(std::move(dbPool)), writer_(std::dynamic_pointer_cast<DatabaseWriter>(dbPool_)), builder_(builder) {
  if (!dbPool_) throw std::invalid_argument("KnowledgeGraphStore needs a database pool");
}

int64_t KnowledgeGraphStore::rebuild() const {
  if (!writer_) throw std::logic_error("the knowledge graph is rebuilt only through a pool that can write");
  const std::vector<DerivedEdge> edges = dbPool_->read([&](DatabaseConnection& c) {
    std::vector<MentionRef> mentions;
    c.forEach(kLiveMentions, [&](Statement& row) {
      mentions.push_back(
          {row.get<int64_t>(0), row.get<int64_t>(1), row.get<int64_t>(2), row.get<int64_t>(3), row.get<int64_t>(4)});
    });
    std::vector<EpisodeRef> episodes;
    c.forEach("SELECT boot_session, start_monotonic, end_monotonic FROM episode", [&](Statement& row) {
      episodes.push_back({row.get<int64_t>(0), row.get<int64_t>(1), row.get<int64_t>(2)});
    });
    return builder_.build(mentions, episodes);
  });
  edgeRebuild().run(*writer_, edges.size(), [&](Statement& insert, size_t i) {
    const DerivedEdge& e = edges[i];
    insert.bindAll(toString(e.predicate), e.subject.type(), e.subject.ref(), e.object.type(), e.object.ref(),
                   e.firstObservedWallclock, e.lastObservedWallclock, e.tzOffset, e.observationCount, e.weight);
  });
  return static_cast<int64_t>(edges.size());
}

std::vector<KnowledgeGraphStore::RelatedEntity> KnowledgeGraphStore::relatedEntities(
    int64_t entityId, const std::optional<std::string>& kind, int64_t limit) const {
  std::string sql =
      "SELECT e.id AS id, e.kind AS kind, e.name AS name, k.observation_count AS oc, "
      "k.first_observed_wallclock AS first, k.last_observed_wallclock AS last FROM kg_edge k "
      "JOIN entity e ON e.id = CAST( substr(CASE WHEN k.subject_ref = ? THEN k.object_ref ELSE k.subject_ref END, 3) "
      "AS INTEGER) WHERE k.predicate = 'co_occurs_with' AND (k.subject_ref = ? OR k.object_ref = ?) "
      "AND k.deleted_at IS NULL AND e.deleted_at IS NULL";
  if (kind) sql += "\nAND e.kind = ?";
  sql += "\nORDER BY k.observation_count DESC, k.weight DESC, e.name ASC LIMIT ?";
  const std::string ref = KGNode::entity(entityId).ref();
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<RelatedEntity> related;
    const auto onRow = [&](Statement& row) {
      related.push_back({row.get<int64_t>("id"), row.get<std::string>("kind"), row.get<std::string>("name"),
                         row.get<int64_t>("oc"), row.get<int64_t>("first"), row.get<int64_t>("last")});
    };
    if (kind) c.forEach(sql, onRow, ref, ref, ref, *kind, limit);
    else c.forEach(sql, onRow, ref, ref, ref, limit);
    return related;
  });
}

std::vector<KGNode> KnowledgeGraphStore::sharedEpisodes(int64_t a, int64_t b) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<KGNode> nodes;
    c.forEach(
        "SELECT object_type AS t, object_ref AS r FROM kg_edge WHERE predicate = 'appears_in' AND subject_ref = ? "
        "AND deleted_at IS NULL AND object_ref IN ( SELECT object_ref FROM kg_edge WHERE predicate = 'appears_in' "
        "AND subject_ref = ? AND deleted_at IS NULL)",
        [&](Statement& row) {
          if (auto node = KGNode::decode(row.get<std::string>(0), row.get<std::string>(1))) nodes.push_back(*node);
        },
        KGNode::entity(a).ref(), KGNode::entity(b).ref());
    return nodes;
  });
}

std::vector<KnowledgeGraphStore::Evidence> KnowledgeGraphStore::evidence(int64_t a, int64_t b, int64_t limit) const {
  std::vector<KGNode> episodes = sharedEpisodes(a, b);
  std::erase_if(episodes, [](const KGNode& node) { return node.kind() != KGNode::Kind::episode; });
  if (episodes.empty()) return {};
  const size_t wanted = static_cast<size_t>(std::max<int64_t>(limit, 0));
  std::vector<Evidence> found = dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Evidence> rows;
    for (const KGNode& episode : episodes) {
      if (rows.size() >= wanted) break;
      // The episodes may have been rebuilt since the edges were: such an episode is skipped.
      const auto end = c.scalar<int64_t>("SELECT end_monotonic FROM episode WHERE boot_session = ? AND start_monotonic = ?",
                                         episode.bootSession(), episode.startMonotonic());
      if (!end) continue;
      c.forEach(
          kEpisodeEvidence,
          [&](Statement& row) {
            rows.push_back({row.get<std::string>(0), row.get<int64_t>(1), row.get<int64_t>(2)});
          },
          a, b, episode.startMonotonic(), *end, episode.bootSession());
    }
    return rows;
  });
  if (found.size() > wanted) found.resize(wanted);
  return found;
}

int64_t KnowledgeGraphStore::edgeCount() const {
  return dbPool_->read([](DatabaseConnection& c) { return c.scalar<int64_t>("SELECT COUNT(*) FROM kg_edge").value_or(0); });
}

int64_t KnowledgeGraphStore::rebuildSignature() const {
  return dbPool_->read([](DatabaseConnection& c) {
    const auto mentions = static_cast<uint64_t>(
        c.scalar<int64_t>("SELECT COUNT(*) FROM entity_mention WHERE deleted_at IS NULL").value_or(0));
    const auto episodes = static_cast<uint64_t>(c.scalar<int64_t>("SELECT COUNT(*) FROM episode").value_or(0));
    return static_cast<int64_t>(mentions * 1'000'003u + episodes);
  });
}

}  // namespace orlume
