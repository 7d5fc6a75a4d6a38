#include "OrlumeCore/Storage/DatabasePool.hpp"

#include <sqlite3.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"

namespace orlume {

namespace {

void runInTransaction(DatabaseConnection& connection, Transaction::Kind kind,
                      const DatabaseReader::Body& body) {
  Transaction transaction(connection, kind);
  body(connection);
  transaction.commit();
}

}  // namespace

ConnectionSlots::ConnectionSlots(Factory factory, size_t maxConnections)
    : factory_(std::move(factory)), maxConnections_(maxConnections == 0 ? 1 : maxConnections) {}

void ConnectionSlots::with(const std::function<void(DatabaseConnection&)>& body) {
  std::unique_ptr<DatabaseConnection> connection;
  {
    std::unique_lock lock(mu_);
    available_.wait(lock, [&] { return !idle_.empty() || created_ < maxConnections_; });
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
    } else {
      ++created_;
    }
  }
  if (!connection) {
    try {
      connection = factory_();
    } catch (...) {
      std::lock_guard lock(mu_);
      --created_;
      available_.notify_one();
      throw;
    }
  }
  auto giveBack = [&] {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(connection));
    available_.notify_one();
  };
  try {
    body(*connection);
  } catch (...) {
    giveBack();
    throw;
  }
  giveBack();
}

DatabasePool::DatabasePool(const std::filesystem::path& path, DatabaseConfiguration configuration,
                           size_t maxReaders)
    : DatabaseWriter(path),
      readers_(
          [path, configuration] {
            DatabaseConfiguration readerConfiguration = configuration;
            readerConfiguration.readOnly = true;
            return std::make_unique<DatabaseConnection>(
                path, DatabaseConnection::OpenMode::readOnly, readerConfiguration);
          },
          maxReaders) {
  writer_ = std::make_unique<DatabaseConnection>(path, DatabaseConnection::OpenMode::readWriteCreate,
                                                 configuration);
  if (configuration.verifyBeforeUse) configuration.verifyBeforeUse(*writer_);
  const auto mode = writer_->scalar<std::string>("PRAGMA journal_mode = WAL");
  if (!mode || *mode != "wal") {
    throw DatabaseError(DatabaseError::Code::engine, SQLITE_ERROR,
                        "could not switch " + path.string() + " to WAL journal mode");
  }
  // In WAL mode NORMAL keeps the database consistent through any crash and only gives up the
  // last commits on a power loss; FULL would fsync on every commit, and the job queue commits
  // several times per job.
  writer_->executeScript("PRAGMA synchronous = NORMAL");
}

void DatabasePool::readImpl(const Body& body) {
  readers_.with([&](DatabaseConnection& c) { runInTransaction(c, Transaction::Kind::deferred, body); });
}

void DatabasePool::writeImpl(const Body& body, bool inTransaction) {
  std::lock_guard lock(writerMu_);
  if (inTransaction) {
    runInTransaction(*writer_, Transaction::Kind::immediate, body);
  } else {
    body(*writer_);
  }
}

std::optional<DatabaseChangeStamp> DatabasePool::changeStamp() {
  std::lock_guard lock(writerMu_);
  return writer_->changeStamp();
}

DatabaseReadOnlyPool::DatabaseReadOnlyPool(const std::filesystem::path& path,
                                           DatabaseConfiguration configuration, size_t maxReaders)
    : DatabaseReader(path),
      readers_(
          [path, configuration] {
            DatabaseConfiguration readerConfiguration = configuration;
            readerConfiguration.readOnly = true;
            return std::make_unique<DatabaseConnection>(
                path, DatabaseConnection::OpenMode::readOnly, readerConfiguration);
          },
          maxReaders) {
  // Touch the schema now: a wrong key surfaces here as the engine's not-a-database error.
  read([&configuration](DatabaseConnection& c) {
    c.scalar<int64_t>("SELECT count(*) FROM sqlite_master");
    if (configuration.verifyBeforeUse) configuration.verifyBeforeUse(c);
  });
}

void DatabaseReadOnlyPool::readImpl(const Body& body) {
  readers_.with([&](DatabaseConnection& c) { runInTransaction(c, Transaction::Kind::deferred, body); });
}

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path,
                             const DatabaseConfiguration& configuration)
    : DatabaseWriter(path) {
  const auto mode = configuration.readOnly ? DatabaseConnection::OpenMode::readOnly
                                           : DatabaseConnection::OpenMode::readWriteCreate;
  connection_ = std::make_unique<DatabaseConnection>(path, mode, configuration);
}

void DatabaseQueue::close() {
  std::lock_guard lock(mu_);
  connection_.reset();
}

std::optional<DatabaseChangeStamp> DatabaseQueue::changeStamp() {
  std::lock_guard lock(mu_);
  if (!connection_) return std::nullopt;
  return connection_->changeStamp();
}

void DatabaseQueue::readImpl(const Body& body) {
  std::lock_guard lock(mu_);
  if (!connection_) throw DatabaseError(DatabaseError::Code::engine, SQLITE_MISUSE, "database queue is closed");
  runInTransaction(*connection_, Transaction::Kind::deferred, body);
}

void DatabaseQueue::writeImpl(const Body& body, bool inTransaction) {
  std::lock_guard lock(mu_);
  if (!connection_) throw DatabaseError(DatabaseError::Code::engine, SQLITE_MISUSE, "database queue is closed");
  if (inTransaction) {
    runInTransaction(*connection_, Transaction::Kind::immediate, body);
  } else {
    body(*connection_);
  }
}

}  // namespace orlume
