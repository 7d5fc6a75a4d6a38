#include "OrlumeCore/Jobs/JobQueue.hpp"

#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

// A claim token unique to one claim: the worker's name, then a random part, so that a worker
// that lost its lease can never report on the claim that replaced it.
std::string newClaimToken(std::string_view workerToken) {
  std::array<unsigned char, 8> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    // Fall back to a process-wide counter mixed with the clock; uniqueness is what matters.
    static std::atomic<uint64_t> counter{0};
    const uint64_t value = (static_cast<uint64_t>(CaptureClock::monotonicNanosNow()) << 16) ^ ++counter;
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(value >> (8 * i));
  }
  std::string token(workerToken);
  token.push_back('#');
  char hex[3];
  for (const unsigned char byte : random) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

// The claim condition of the reports: the row is still running under the given token.
constexpr const char* kHeldByClaim = " AND state = 'running' AND claim_token = ?";

}  // namespace

const JobQueue::Config& JobQueue::Config::defaults() {
  static const Config config;
  return config;
}

JobQueue::Clock JobQueue::defaultClock() {
  return [] { return CaptureClock::now().wallclockNanos; };
}

JobQueue::JobQueue(std::shared_ptr<DatabaseWriter> dbPool, Config config, Clock now)
    : dbPool_(std::move(dbPool)), config_(config), now_(std::move(now)) {}

JobQueue::EnqueueResult JobQueue::enqueue(std::string_view type, const std::optional<std::string>& payload,
                                          int64_t priority, int64_t maxAttempts,
                                          const std::optional<std::string>& idempotencyKey) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    SweepOutcome outcome = SweepOutcome::added;
    return enqueueRow(c, now, type, payload, priority, maxAttempts, idempotencyKey, true, outcome);
  });
}

JobQueue::SweepOutcome JobQueue::enqueueFromSweep(std::string_view type, const std::string& payload,
                                                  int64_t priority, int64_t maxAttempts,
                                                  const std::string& idempotencyKey, bool reviveParked) {
  return enqueueFromSweep({SweptJob{std::string(type), payload, priority, maxAttempts, idempotencyKey}}, reviveParked)
      .front();
}

std::vector<JobQueue::SweepOutcome> JobQueue::enqueueFromSweep(const std::vector<SweptJob>& jobs, bool reviveParked) {
  std::lock_guard lock(mu_);
  if (jobs.empty()) return {};
  const int64_t now = now_();
  std::vector<SweepOutcome> outcomes;
  outcomes.reserve(jobs.size());
  std::exception_ptr failure;
  dbPool_->write([&](DatabaseConnection& c) {
    for (const SweptJob& job : jobs) {
      SweepOutcome outcome = SweepOutcome::added;
      try {
        enqueueRow(c, now, job.type, job.payload, job.priority, job.maxAttempts, job.idempotencyKey, reviveParked,
                   outcome);
      } catch (...) {
        // Each enqueue writes with one statement, which the engine undoes by itself: the
        // enqueues before it are kept, unless the error ended the whole transaction.
        if (!c.isInTransaction()) throw;
        failure = std::current_exception();
        return;
      }
      outcomes.push_back(outcome);
    }
  });
  if (failure) std::rethrow_exception(failure);
  return outcomes;
}

JobQueue::EnqueueResult JobQueue::enqueueRow(DatabaseConnection& c, int64_t now, std::string_view type,
                                             const std::optional<std::string>& payload, int64_t priority,
                                             int64_t maxAttempts, const std::optional<std::string>& idempotencyKey,
                                             bool reviveParked, SweepOutcome& outcome) {
  if (idempotencyKey) {
    Statement& existing = c.cachedStatement("SELECT id, state FROM job WHERE idempotency_key = ?");
    Statement::ResetGuard reset{existing};
    existing.bindAll(*idempotencyKey);
    if (existing.step()) {
      const int64_t id = existing.get<int64_t>(0);
      const std::string state = existing.get<std::string>(1);
      if (state == "pending" || state == "running") {
        outcome = SweepOutcome::alreadyQueued;
        return EnqueueResult::deduplicated(id);
      }
      if (state == "parked" && !reviveParked) {
        outcome = SweepOutcome::leftParked;
        return EnqueueResult::deduplicated(id);
      }
      c.execute(
          "UPDATE job SET state = ?, attempts = 0, available_at = ?,\n"
          "    lease_expires_at = NULL, claim_token = NULL, last_error = NULL, updated_at = ?\n"
          " WHERE id = ?",
          "pending", now, now, id);
      outcome = SweepOutcome::revived;
      return EnqueueResult::enqueued(id);
    }
  }
  const int64_t pending = *c.scalar<int64_t>("SELECT count(*) FROM job WHERE state = ?", "pending");
  if (pending >= config_.maxPending) {
    outcome = SweepOutcome::rejectedBackpressure;
    return EnqueueResult::rejectedBackpressure();
  }
  Job job;
  job.type = std::string(type);
  job.payload = payload;
  job.state = "pending";
  job.priority = priority;
  job.attempts = 0;
  job.maxAttempts = maxAttempts;
  job.availableAt = now;
  job.idempotencyKey = idempotencyKey;
  job.enqueuedAt = now;
  job.updatedAt = now;
  job.insert(c);
  outcome = SweepOutcome::added;
  return EnqueueResult::enqueued(*job.id);
}

std::vector<std::pair<std::string, JobState>> JobQueue::unfinishedKeys(std::string_view prefix) {
  std::lock_guard lock(mu_);
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<std::pair<std::string, JobState>> keys;
    // The state index finds them; the prefix is compared here so that no LIKE wildcard in it
    // can widen the match.
    c.forEach(
        "SELECT idempotency_key, state FROM job WHERE state IN (?, ?, ?) AND idempotency_key IS NOT NULL",
        [&](Statement& row) {
          std::string key = row.get<std::string>(0);
          if (key.compare(0, prefix.size(), prefix) != 0) return;
          const JobState state = jobStateFromString(row.get<std::string>(1)).value_or(JobState::pending);
          keys.emplace_back(std::move(key), state);
        },
        "pending", "running", "parked");
    return keys;
  });
}

std::optional<Job> JobQueue::claim(std::string_view token, const std::optional<std::vector<std::string>>& types) {
  std::vector<Job> claimed = claimBatch(token, types, 1);
  if (claimed.empty()) return std::nullopt;
  return std::move(claimed.front());
}

std::vector<Job> JobQueue::claimBatch(std::string_view token, const std::optional<std::vector<std::string>>& types,
                                      int64_t count) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  const int64_t leaseEnd = now + config_.leaseDuration;
  if ((types && types->empty()) || count < 1) return {};
  std::string typeClause;
  if (types) {
    typeClause = " AND type IN (";
    for (size_t i = 0; i < types->size(); ++i) typeClause += i ? ",?" : "?";
    typeClause += ")";
  }
  const std::string sql =
      "UPDATE job\n"
      "   SET state = ?, attempts = attempts + 1,\n"
      "       claim_token = ?, lease_expires_at = ?, updated_at = ?\n"
      " WHERE id = (\n"
      "     SELECT id FROM job\n"
      "      WHERE ((state = ? AND available_at <= ?)\n"
      "          OR (state = ? AND lease_expires_at IS NOT NULL AND lease_expires_at <= ?))" +
      typeClause +
      "\n      ORDER BY priority DESC, id ASC\n"
      "      LIMIT 1\n"
      " )\n"
      "RETURNING *";
  return dbPool_->write([&](DatabaseConnection& c) {
    std::vector<Job> claimed;
    Statement& statement = c.cachedStatement(sql);
    while (static_cast<int64_t>(claimed.size()) < count) {
      Statement::ResetGuard reset{statement};
      statement.bindAll("running", newClaimToken(token), leaseEnd, now, "pending", now, "running", now);
      if (types) {
        int index = 8;
        for (const auto& type : *types) statement.bind(++index, type);
      }
      if (!statement.step()) break;
      claimed.push_back(Job::fromRow(statement));
      while (statement.step()) {
      }
    }
    return claimed;
  });
}

std::optional<Job> JobQueue::claimKey(std::string_view token, std::string_view idempotencyKey) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  const int64_t leaseEnd = now + config_.leaseDuration;
  return dbPool_->write([&](DatabaseConnection& c) -> std::optional<Job> {
    std::optional<Job> claimed;
    c.forEach(
        "UPDATE job\n"
        "   SET state = ?, attempts = attempts + 1,\n"
        "       claim_token = ?, lease_expires_at = ?, updated_at = ?\n"
        " WHERE idempotency_key = ?\n"
        "   AND ((state = ? AND available_at <= ?)\n"
        "     OR (state = ? AND lease_expires_at IS NOT NULL AND lease_expires_at <= ?))\n"
        "RETURNING *",
        [&](Statement& row) { claimed = Job::fromRow(row); }, "running", newClaimToken(token), leaseEnd, now,
        std::string(idempotencyKey), "pending", now, "running", now);
    return claimed;
  });
}

bool JobQueue::complete(int64_t id, const std::optional<std::string>& claimToken) {
  return completeBatch({{id, claimToken}}).front();
}

std::vector<bool> JobQueue::completeBatch(const std::vector<std::pair<int64_t, std::optional<std::string>>>& claims) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    const std::string sql =
        "UPDATE job SET state = ?, lease_expires_at = NULL, claim_token = NULL, updated_at = ?\n WHERE id = ?";
    std::vector<bool> changed;
    changed.reserve(claims.size());
    for (const auto& [id, claimToken] : claims) {
      if (claimToken) {
        c.execute(sql + kHeldByClaim, "done", now, id, *claimToken);
      } else {
        c.execute(sql, "done", now, id);
      }
      changed.push_back(c.changes() > 0);
    }
    return changed;
  });
}

JobQueue::FailResult JobQueue::fail(int64_t id, std::string_view error, const std::optional<std::string>& claimToken) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) -> FailResult {
    Statement& row = c.cachedStatement("SELECT attempts, max_attempts, state, claim_token FROM job WHERE id = ?");
    Statement::ResetGuard reset{row};
    row.bindAll(id);
    if (!row.step()) return {};
    const int64_t attempts = row.get<int64_t>(0);
    const int64_t maxAttempts = row.get<int64_t>(1);
    const bool heldByClaim =
        row.get<std::string>(2) == "running" && row.get<std::optional<std::string>>(3) == claimToken;
    row.reset();
    if (claimToken && !heldByClaim) return {};
    if (attempts < maxAttempts) {
      c.execute(
          "UPDATE job SET state = ?, last_error = ?, available_at = ?,\n"
          "               lease_expires_at = NULL, claim_token = NULL, updated_at = ?\n"
          " WHERE id = ?",
          "pending", error, now + backoff(attempts), now, id);
      return {false, true};
    }
    c.execute(
        "UPDATE job SET state = ?, last_error = ?, lease_expires_at = NULL,\n"
        "               claim_token = NULL, updated_at = ?\n"
        " WHERE id = ?",
        "parked", error, now, id);
    return {true, true};
  });
}

bool JobQueue::postpone(int64_t id, std::string_view error, const std::optional<std::string>& claimToken) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    const std::string sql =
        "UPDATE job SET state = ?, attempts = MAX(attempts - 1, 0), last_error = ?,\n"
        "               available_at = ?, lease_expires_at = NULL, claim_token = NULL,\n"
        "               updated_at = ?\n"
        " WHERE id = ?";
    if (claimToken) {
      c.execute(sql + kHeldByClaim, "pending", error, now + config_.postponeDelay, now, id, *claimToken);
    } else {
      c.execute(sql, "pending", error, now + config_.postponeDelay, now, id);
    }
    return c.changes() > 0;
  });
}

int64_t JobQueue::reviveParked(std::string_view errorContains) {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    c.execute(
        "UPDATE job SET state = ?, attempts = 0, available_at = ?, last_error = NULL,\n"
        "               lease_expires_at = NULL, claim_token = NULL, updated_at = ?\n"
        " WHERE state = ? AND last_error LIKE ?",
        "pending", now, now, "parked", "%" + std::string(errorContains) + "%");
    return c.changes();
  });
}

int64_t JobQueue::backoff(int64_t forAttempt) const {
  const int64_t shift = forAttempt - 1 < 0 ? 0 : forAttempt - 1;
  if (shift >= 62) return config_.backoffCap;
  // Unsigned shift: an overflow shows up as a value past the signed range, not as undefined
  // behaviour.
  const uint64_t shifted = static_cast<uint64_t>(config_.backoffBase) << shift;
  const bool overflowed = config_.backoffBase < 0 || shifted > static_cast<uint64_t>(INT64_MAX) ||
                          (shifted >> shift) != static_cast<uint64_t>(config_.backoffBase);
  const int64_t delay = overflowed ? config_.backoffCap : static_cast<int64_t>(shifted);
  return delay < config_.backoffCap ? delay : config_.backoffCap;
}

std::optional<int64_t> JobQueue::nextDueAt(const std::vector<std::string>& types) {
  std::lock_guard lock(mu_);
  if (types.empty()) return std::nullopt;
  std::string sql =
      "SELECT min(CASE WHEN state = ? THEN available_at ELSE lease_expires_at END) FROM job\n"
      " WHERE (state = ? OR (state = ? AND lease_expires_at IS NOT NULL)) AND type IN (";
  for (size_t i = 0; i < types.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<int64_t> {
    Statement statement = c.prepare(sql);
    statement.bindAll("pending", "pending", "running");
    int index = 3;
    for (const auto& type : types) statement.bind(++index, type);
    if (!statement.step() || statement.isNull(0)) return std::nullopt;
    return statement.get<int64_t>(0);
  });
}

JobQueue::Stats JobQueue::stats() {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  return dbPool_->read([&](DatabaseConnection& c) {
    Stats stats;
    Statement counts = c.prepare(
        "SELECT\n"
        "  count(*) FILTER (WHERE state = 'pending'),\n"
        "  count(*) FILTER (WHERE state = 'running'),\n"
        "  count(*) FILTER (WHERE state = 'done'),\n"
        "  count(*) FILTER (WHERE state = 'parked'),\n"
        "  count(*) FILTER (WHERE state = 'pending' AND available_at <= ?)\n"
        "FROM job");
    counts.bindAll(now);
    if (counts.step()) {
      stats.pending = counts.get<int64_t>(0);
      stats.running = counts.get<int64_t>(1);
      stats.done = counts.get<int64_t>(2);
      stats.parked = counts.get<int64_t>(3);
      stats.claimableNow = counts.get<int64_t>(4);
    }
    return stats;
  });
}

}  // namespace orlume
