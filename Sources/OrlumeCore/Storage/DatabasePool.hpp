// Connection pools over one database file.
//   DatabasePool          one serial writer connection plus concurrent reader connections (WAL).
//   DatabaseReadOnlyPool  read-only connections only; never creates or changes the file.
//   DatabaseQueue         a single connection used serially (maintenance, conversions).
// All three are thread-safe. read()/write() bodies run on the calling thread with a connection
// that no other thread touches meanwhile; they must not call back into the same pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

namespace detail {
template <class Impl, class F>
auto invokeCapturing(Impl&& impl, F&& body) {
  using Result = std::invoke_result_t<F&, DatabaseConnection&>;
  if constexpr (std::is_void_v<Result>) {
    impl([&](DatabaseConnection& connection) { body(connection); });
  } else {
    std::optional<Result> result;
    impl([&](DatabaseConnection& connection) { result.emplace(body(connection)); });
    return std::move(*result);
  }
}
}  // namespace detail

class DatabaseReader {
 public:
  using Body = std::function<void(DatabaseConnection&)>;
  virtual ~DatabaseReader() = default;

  // Runs `body` inside a read transaction: every statement sees one consistent snapshot.
  // Errors of the body or of the engine propagate after the transaction ended.
  template <class F>
  auto read(F&& body) {
    return detail::invokeCapturing([this](const Body& b) { readImpl(b); }, std::forward<F>(body));
  }

  const std::filesystem::path& path() const noexcept { return path_; }

 protected:
  explicit DatabaseReader(std::filesystem::path path) : path_(std::move(path)) {}
  virtual void readImpl(const Body& body) = 0;

 private:
  std::filesystem::path path_;
};

class DatabaseWriter : public DatabaseReader {
 public:
  // Runs `body` inside an immediate transaction: committed when it returns, rolled back when it
  // throws. Writers are serialised.
  template <class F>
  auto write(F&& body) {
    return detail::invokeCapturing([this](const Body& b) { writeImpl(b, true); },
                                   std::forward<F>(body));
  }

  // Runs `body` on the writer connection outside any transaction (pragmas that a transaction
  // would ignore, migrations that manage their own transactions).
  template <class F>
  auto writeWithoutTransaction(F&& body) {
    return detail::invokeCapturing([this](const Body& b) { writeImpl(b, false); },
                                   std::forward<F>(body));
  }

 protected:
  using DatabaseReader::DatabaseReader;
  virtual void writeImpl(const Body& body, bool inTransaction) = 0;

 public:
  // The writer connection's change stamp: equal to an earlier one only when nothing was written
  // since, by anyone. Nothing when this writer cannot tell. Must not be called from a body.
  virtual std::optional<DatabaseChangeStamp> changeStamp() { return std::nullopt; }
};

// Connections handed out one at a time, created on demand up to a limit.
class ConnectionSlots {
 public:
  using Factory = std::function<std::unique_ptr<DatabaseConnection>()>;
  ConnectionSlots(Factory factory, size_t maxConnections);

  // Borrows a connection for `body`, waiting while all are in use.
  void with(const std::function<void(DatabaseConnection&)>& body);

 private:
  Factory factory_;
  size_t maxConnections_;
  std::mutex mu_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<DatabaseConnection>> idle_;  // guarded by mu_
  size_t created_ = 0;                                      // guarded by mu_
};

class DatabasePool final : public DatabaseWriter {
 public:
  static constexpr size_t defaultMaxReaders = 5;

  // Opens (creating when absent) the file, puts it in WAL mode. Throws DatabaseError or what a
  // preparation step throws.
  DatabasePool(const std::filesystem::path& path, DatabaseConfiguration configuration,
               size_t maxReaders = defaultMaxReaders);

  std::optional<DatabaseChangeStamp> changeStamp() override;

 protected:
  void readImpl(const Body& body) override;
  void writeImpl(const Body& body, bool inTransaction) override;

 private:
  std::mutex writerMu_;
  std::unique_ptr<DatabaseConnection> writer_;  // guarded by writerMu_
  ConnectionSlots readers_;
};

class DatabaseReadOnlyPool final : public DatabaseReader {
 public:
  // Opens one connection at once, so that a wrong key or an unreadable file fails here.
  DatabaseReadOnlyPool(const std::filesystem::path& path, DatabaseConfiguration configuration,
                       size_t maxReaders = DatabasePool::defaultMaxReaders);

 protected:
  void readImpl(const Body& body) override;

 private:
  ConnectionSlots readers_;
};

class DatabaseQueue final : public DatabaseWriter {
 public:
  DatabaseQueue(const std::filesystem::path& path, const DatabaseConfiguration& configuration);

  // Closes the connection now; any later use throws.
  void close();

  std::optional<DatabaseChangeStamp> changeStamp() override;

 protected:
  void readImpl(const Body& body) override;
  void writeImpl(const Body& body, bool inTransaction) override;

 private:
  std::mutex mu_;
  std::unique_ptr<DatabaseConnection> connection_;  // guarded by mu_
};

}  // namespace orlume
