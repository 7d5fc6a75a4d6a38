#include "OrlumeCore/Jobs/Job.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<JobState, 4> kStateWords{{
    {JobState::pending, "pending"},
    {JobState::running, "running"},
    {JobState::done, "done"},
    {JobState::parked, "parked"},
}};

constexpr const char* kColumns =
    "id, type, payload, state, priority, attempts, max_attempts, available_at, lease_expires_at, "
    "claim_token, last_error, idempotency_key, enqueued_at, updated_at";

}  // namespace

std::string_view toString(JobState state) {
  const auto word = wordOf(kStateWords, state);
  return word.empty() ? "pending" : word;
}

std::optional<JobState> jobStateFromString(std::string_view text) { return valueOf(kStateWords, text); }

const std::vector<JobState>& allJobStates() {
  static const std::vector<JobState> states = allOf(kStateWords);
  return states;
}

JobState Job::jobState() const { return jobStateFromString(state).value_or(JobState::pending); }

Job Job::fromRow(const Statement& row) {
  Job job;
  job.id = row.get<std::optional<int64_t>>("id");
  job.type = row.get<std::string>("type");
  job.payload = row.get<std::optional<std::string>>("payload");
  job.state = row.get<std::string>("state");
  job.priority = row.get<int64_t>("priority");
  job.attempts = row.get<int64_t>("attempts");
  job.maxAttempts = row.get<int64_t>("max_attempts");
  job.availableAt = row.get<int64_t>("available_at");
  job.leaseExpiresAt = row.get<std::optional<int64_t>>("lease_expires_at");
  job.claimToken = row.get<std::optional<std::string>>("claim_token");
  job.lastError = row.get<std::optional<std::string>>("last_error");
  job.idempotencyKey = row.get<std::optional<std::string>>("idempotency_key");
  job.enqueuedAt = row.get<int64_t>("enqueued_at");
  job.updatedAt = row.get<int64_t>("updated_at");
  return job;
}

std::optional<Job> Job::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM job WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

void Job::insert(DatabaseConnection& db) {
  db.execute(std::string("INSERT INTO job (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", id,
             type, payload, state, priority, attempts, maxAttempts, availableAt, leaseExpiresAt,
             claimToken, lastError, idempotencyKey, enqueuedAt, updatedAt);
  id = db.lastInsertRowId();
}

}  // namespace orlume
