// One physical display: a row of table "display", keyed by a row id, unique by fingerprint.
// A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct Display {
  static constexpr const char* databaseTableName = "display";

  std::optional<int64_t> id;  // absent before the first insert
  std::string fingerprint;
  std::optional<int64_t> cgDisplayId;
  std::optional<std::string> label;
  std::optional<int64_t> widthPx;
  std::optional<int64_t> heightPx;
  std::optional<double> scaleFactor;
  int64_t firstSeenWallclock = 0;
  std::optional<int64_t> deletedAt;

  // Reads the current row by column name; "fingerprint" and "first_seen_wallclock" must not be
  // NULL (DatabaseError otherwise).
  static Display fromRow(const Statement& row);
  static std::optional<Display> fetchOne(DatabaseConnection& db, int64_t id);
  // Soft-deleted rows included.
  static std::optional<Display> fetchByFingerprint(DatabaseConnection& db, std::string_view fingerprint);

  // Inserts every column (an absent id lets the database choose) and takes the new id. Aborts
  // with the engine's constraint error on a fingerprint that another row holds.
  void insert(DatabaseConnection& db);
  // Writes every column of the row with this id.
  void update(DatabaseConnection& db) const;

  bool operator==(const Display&) const = default;
};

}  // namespace orlume
