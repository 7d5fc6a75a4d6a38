// One row of table "job": a unit of background work, its state and its lease. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

enum class JobState { pending, running, done, parked };

std::string_view toString(JobState state);
// Exact, case-sensitive; nothing for any other text.
std::optional<JobState> jobStateFromString(std::string_view text);
const std::vector<JobState>& allJobStates();

struct Job {
  static constexpr const char* databaseTableName = "job";

  std::optional<int64_t> id;  // assigned by the database on insert
  std::string type;
  std::optional<std::string> payload;
  std::string state = "pending";  // a JobState word as stored; any text reads back as-is
  int64_t priority = 0;
  int64_t attempts = 0;
  int64_t maxAttempts = 5;
  int64_t availableAt = 0;
  std::optional<int64_t> leaseExpiresAt;
  std::optional<std::string> claimToken;
  std::optional<std::string> lastError;
  std::optional<std::string> idempotencyKey;
  int64_t enqueuedAt = 0;
  int64_t updatedAt = 0;

  // The state as a JobState; a text that is none of the four reads as pending.
  JobState jobState() const;

  static Job fromRow(const Statement& row);
  static std::optional<Job> fetchOne(DatabaseConnection& db, int64_t id);

  // Writes all fourteen columns (an empty id lets the database choose) and stores the new id.
  // Aborts with the engine's constraint error on an idempotency key that another row holds.
  void insert(DatabaseConnection& db);

  bool operator==(const Job&) const = default;
};

}  // namespace orlume
