#include "OrlumeCore/Storage/DatabaseConnection.hpp"

#include <sqlite3.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"

namespace orlume {

DatabaseConnection::DatabaseConnection(const std::filesystem::path& path, OpenMode mode,
                                       const DatabaseConfiguration& configuration)
    : path_(path) {
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::readWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    DatabaseError error = DatabaseError::fromConnection(db_, rc, "open " + path.string());
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw error;
  }
  // The wait comes first: the preparation steps already read the file (the key's check, the
  // schema), and a lock another connection holds for a moment must not fail the opening.
  if (configuration.busyTimeoutMs > 0) sqlite3_busy_timeout(db_, configuration.busyTimeoutMs);
  try {
    for (const auto& step : configuration.preparationSteps) step(*this);
    executeScript(configuration.foreignKeysEnabled ? "PRAGMA foreign_keys = ON"
                                                   : "PRAGMA foreign_keys = OFF");
    if (configuration.readOnly) executeScript("PRAGMA query_only = ON");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

DatabaseConnection::~DatabaseConnection() {
  statementCache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

Statement& DatabaseConnection::cachedStatement(std::string_view sql) {
  auto found = statementCache_.find(std::string(sql));
  if (found != statementCache_.end()) return *found->second;
  auto statement = std::make_unique<Statement>(db_, sql);
  Statement& result = *statement;
  statementCache_.emplace(std::string(sql), std::move(statement));
  return result;
}

void DatabaseConnection::executeScript(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    sqlite3_free(message);
    throw DatabaseError::fromConnection(db_, rc, text.substr(0, 120));
  }
}

int64_t DatabaseConnection::changes() const noexcept { return sqlite3_changes64(db_); }

DatabaseChangeStamp DatabaseConnection::changeStamp() {
  return {.ownChanges = sqlite3_total_changes64(db_), .dataVersion = scalar<int64_t>("PRAGMA data_version").value_or(0)};
}

int64_t DatabaseConnection::lastInsertRowId() const noexcept { return sqlite3_last_insert_rowid(db_); }

bool DatabaseConnection::isInTransaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

Transaction::Transaction(DatabaseConnection& connection, Kind kind) : connection_(connection) {
  connection_.executeScript(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (open_) rollback();
}

void Transaction::commit() {
  connection_.executeScript("COMMIT");
  open_ = false;
}

void Transaction::rollback() noexcept {
  open_ = false;
  // A failed statement may already have ended the transaction; only roll back an open one.
  if (!connection_.isInTransaction()) return;
  try {
    connection_.executeScript("ROLLBACK");
  } catch (...) {
  }
}

}  // namespace orlume
