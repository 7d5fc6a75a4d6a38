// One scene label of one moment: a row of table "scene_observation". All rows of a moment are
// written together, ranked 0, 1, 2… in the classifier's order, and never replaced. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct SceneObservation {
  static constexpr const char* databaseTableName = "scene_observation";

  std::optional<int64_t> id;  // assigned by the database on insert
  int64_t momentId = 0;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  std::string label;
  double confidence = 0;
  int64_t rank = 0;
  int64_t classifiedAt = 0;
  std::optional<int64_t> deletedAt;

  static SceneObservation fromRow(const Statement& row);
  // The moment's rows by rank.
  static std::vector<SceneObservation> fetchForMoment(DatabaseConnection& db, int64_t momentId);

  // Writes every column (an empty id lets the database choose) and stores the new id.
  void insert(DatabaseConnection& db);

  bool operator==(const SceneObservation&) const = default;
};

}  // namespace orlume
