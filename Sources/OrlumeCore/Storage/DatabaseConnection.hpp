// One SQLite (SQLCipher) connection and the configuration every connection of a pool shares.
// A connection is used by one thread at a time; the pools hand it out under their own locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrlumeCore/Storage/Statement.hpp"

struct sqlite3;

namespace orlume {

class DatabaseConnection;

// How every connection of a pool or queue is opened. Preparation steps run in the order they
// were added, before any other statement on the connection (the SQLCipher passphrase first).
struct DatabaseConfiguration {
  using PreparationStep = std::function<void(DatabaseConnection&)>;

  bool foreignKeysEnabled = true;
  bool readOnly = false;
  // 0: fail at once on a lock held elsewhere; otherwise wait up to this long.
  int busyTimeoutMs = 0;
  std::vector<PreparationStep> preparationSteps;
  // Run once by a pool on its first connection, after the preparation steps and before the pool
  // changes anything (the writer's journal mode): a check that may refuse the file by throwing.
  PreparationStep verifyBeforeUse;

  void addPreparation(PreparationStep step) { preparationSteps.push_back(std::move(step)); }
};

// What one connection can tell about writes to its file: the rows it changed itself so far and
// the file's version as other connections (of any process) left it. Two stamps of the same
// connection differ whenever a row was written between them, by it or by anyone else.
struct DatabaseChangeStamp {
  int64_t ownChanges = 0;
  int64_t dataVersion = 0;

  bool operator==(const DatabaseChangeStamp&) const = default;
};

class DatabaseConnection {
 public:
  enum class OpenMode { readWriteCreate, readWrite, readOnly };

  // Opens the file and runs the configuration (busy wait, preparation steps, foreign keys).
  // Throws DatabaseError, or whatever a preparation step throws; nothing stays open on failure.
  DatabaseConnection(const std::filesystem::path& path, OpenMode mode,
                     const DatabaseConfiguration& configuration);
  ~DatabaseConnection();
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  sqlite3* handle() const noexcept { return db_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  Statement prepare(std::string_view sql) { return Statement(db_, sql); }

  // Runs one or more statements without parameters (schema scripts, pragmas).
  void executeScript(std::string_view sql);

  // A statement prepared once per connection and kept for reuse, reset and unbound. Only for
  // statements run to completion before the same text is used again (no nesting).
  Statement& cachedStatement(std::string_view sql);

  // Runs one statement with the given parameters, discarding rows.
  template <class... Args>
  void execute(std::string_view sql, const Args&... args) {
    Statement& statement = cachedStatement(sql);
    Statement::ResetGuard reset{statement};
    statement.bindAll(args...);
    statement.run();
  }

  // First column of the first row, or nothing when there is no row.
  template <class T, class... Args>
  std::optional<T> scalar(std::string_view sql, const Args&... args) {
    Statement& statement = cachedStatement(sql);
    Statement::ResetGuard reset{statement};
    statement.bindAll(args...);
    if (!statement.step()) return std::nullopt;
    return statement.get<T>(0);
  }

  // Calls `onRow` for every row the statement produces.
  template <class F, class... Args>
  void forEach(std::string_view sql, F&& onRow, const Args&... args) {
    Statement statement = prepare(sql);
    statement.bindAll(args...);
    while (statement.step()) onRow(statement);
  }

  int64_t changes() const noexcept;
  // Costs no read of the file's pages. Throws DatabaseError.
  DatabaseChangeStamp changeStamp();
  int64_t lastInsertRowId() const noexcept;
  bool isInTransaction() const noexcept;

 private:
  // Declared before db_ so that cached statements are finalised before the connection closes.
  std::unordered_map<std::string, std::unique_ptr<Statement>> statementCache_;
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
};

// A transaction on one connection, rolled back unless committed. Not reentrant.
class Transaction {
 public:
  enum class Kind { deferred, immediate };
  Transaction(DatabaseConnection& connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback() noexcept;

 private:
  DatabaseConnection& connection_;
  bool open_ = true;
};

}  // namespace orlume
