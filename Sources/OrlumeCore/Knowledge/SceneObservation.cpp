#include "OrlumeCore/Knowledge/SceneObservation.hpp"

namespace orlume {

namespace {
constexpr const char* kColumns =
    "id, moment_id, captured_monotonic, captured_wallclock, tz_offset, label, confidence, rank, classified_at, "
    "deleted_at";
}

SceneObservation SceneObservation::fromRow(const Statement& row) {
  SceneObservation o;
  o.id = row.get<std::optional<int64_t>>("id");
  o.momentId = row.get<int64_t>("moment_id");
  o.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  o.capturedWallclock = row.get<int64_t>("captured_wallclock");
  o.tzOffset = row.get<int64_t>("tz_offset");
  o.label = row.get<std::string>("label");
  o.confidence = row.get<double>("confidence");
  o.rank = row.get<int64_t>("rank");
  o.classifiedAt = row.get<int64_t>("classified_at");
  o.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return o;
}

std::vector<SceneObservation> SceneObservation::fetchForMoment(DatabaseConnection& db, int64_t momentId) {
  std::vector<SceneObservation> rows;
  db.forEach(std::string("SELECT ") + kColumns + " FROM scene_observation WHERE moment_id = ? ORDER BY rank, id",
             [&](Statement& row) { rows.push_back(fromRow(row)); }, momentId);
  return rows;
}

void SceneObservation::insert(DatabaseConnection& db) {
  db.execute(std::string("INSERT INTO scene_observation (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?)", id,
             momentId, capturedMonotonic, capturedWallclock, tzOffset, label, confidence, rank, classifiedAt,
             deletedAt);
  id = db.lastInsertRowId();
}

}  // namespace orlume
