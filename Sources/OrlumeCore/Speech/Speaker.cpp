#include "OrlumeCore/Speech/Speaker.hpp"

#include "OrlumeCore/Speech/SpeakerVector.hpp"

namespace orlume {

std::optional<std::vector<float>> Speaker::vector() const {
  if (!embedding) return std::nullopt;
  return SpeakerVector::decode(*embedding);
}

Speaker Speaker::fromRow(const Statement& row) {
  Speaker s;
  s.id = row.get<std::optional<int64_t>>("id");
  s.name = row.get<std::optional<std::string>>("name");
  s.kind = row.get<std::string>("kind");
  s.embedding = row.get<std::optional<std::vector<uint8_t>>>("embedding");
  s.embeddingDim = row.get<std::optional<int64_t>>("embedding_dim");
  s.embeddingCount = row.get<int64_t>("embedding_count");
  s.createdWallclock = row.get<int64_t>("created_wallclock");
  s.updatedWallclock = row.get<std::optional<int64_t>>("updated_wallclock");
  s.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return s;
}

std::vector<Speaker> Speaker::fetchLiveRemote(DatabaseConnection& db) {
  std::vector<Speaker> rows;
  db.forEach("SELECT * FROM speaker WHERE kind = 'remote' AND deleted_at IS NULL",
             [&](Statement& row) { rows.push_back(fromRow(row)); });
  return rows;
}

std::vector<Speaker::Listed> Speaker::listLive(DatabaseConnection& db) {
  std::vector<Listed> rows;
  db.forEach(
      "SELECT s.id, s.kind, s.name, s.embedding_count,\n"
      "       (SELECT count(*) FROM transcript t WHERE t.speaker_id = s.id) AS utterances\n"
      "FROM speaker s WHERE s.deleted_at IS NULL ORDER BY utterances DESC, s.id",
      [&](Statement& row) {
        rows.push_back({row.get<int64_t>(0), row.get<std::string>(1), row.get<std::optional<std::string>>(2),
                        row.get<int64_t>(3), row.get<int64_t>(4)});
      });
  return rows;
}

bool Speaker::rename(DatabaseConnection& db, int64_t id, const std::optional<std::string>& name,
                     int64_t wallclockNanos) {
  db.execute("UPDATE speaker SET name = ?, updated_wallclock = ? WHERE id = ? AND deleted_at IS NULL", name,
             wallclockNanos, id);
  return db.changes() > 0;
}

std::string_view toString(Speaker::Kind kind) { return kind == Speaker::Kind::owner ? "owner" : "remote"; }

std::optional<Speaker::Kind> speakerKindFromString(std::string_view word) {
  if (word == "owner") return Speaker::Kind::owner;
  if (word == "remote") return Speaker::Kind::remote;
  return std::nullopt;
}

}  // namespace orlume
