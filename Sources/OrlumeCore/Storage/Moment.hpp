// One captured screen frame: a row of table "moment", keyed by its capture wall-clock
// nanoseconds. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct Moment {
  static constexpr const char* databaseTableName = "moment";

  int64_t id = 0;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  int64_t bootSession = 0;
  std::optional<std::string> appBundleId;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  std::optional<int64_t> displayId;
  std::optional<std::string> frameLocator;
  std::optional<int64_t> deletedAt;
  std::optional<std::string> tombstoneReason;

  Moment() = default;
  Moment(const CaptureInstant& at, std::optional<std::string> appBundleId,
         std::optional<std::string> appName, std::optional<std::string> windowTitle,
         std::optional<int64_t> displayId, std::optional<std::string> frameLocator);

  // Reads the current row of `row` by column name; the five time columns must not be NULL.
  static Moment fromRow(const Statement& row);
  static std::optional<Moment> fetchOne(DatabaseConnection& db, int64_t id);
  static std::vector<Moment> fetchAll(DatabaseConnection& db);

  // Writes all columns; the insert aborts on an existing id (the engine's constraint error).
  void insert(DatabaseConnection& db) const;
  void update(DatabaseConnection& db) const;

  bool operator==(const Moment&) const = default;
};

}  // namespace orlume
