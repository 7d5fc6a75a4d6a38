// A prepared statement with typed binds and typed column reads. Owned by one thread at a time,
// like the connection it was prepared on; it must not outlive that connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orlume {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds parameters by position, 1-based. Text and blobs are copied by the engine.
  void bindNull(int index);
  void bind(int index, int64_t value);
  void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, std::span<const uint8_t> blob);
  void bind(int index, const std::vector<uint8_t>& blob) { bind(index, std::span<const uint8_t>(blob)); }
  void bind(int index, std::nullopt_t) { bindNull(index); }
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) bind(index, *value); else bindNull(index);
  }

  // Binds every argument in order, starting at parameter 1.
  template <class... Args>
  void bindAll(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
  }

  // Advances to the next row: true when a row is available, false when done. Throws
  // DatabaseError on failure (constraint violations included).
  bool step();
  // Runs the statement to completion, discarding rows.
  void run();
  void reset();

  int columnCount() const;
  std::string columnName(int index) const;
  // Index of the named column; throws DatabaseError(noSuchColumn) when absent.
  int columnIndex(std::string_view name) const;
  bool isNull(int index) const;

  // Typed reads of the current row. A NULL read into a non-optional type throws
  // DatabaseError(unexpectedNull).
  template <class T>
  T get(int index) const;
  template <class T>
  T get(std::string_view name) const { return get<T>(columnIndex(name)); }

  sqlite3_stmt* handle() const noexcept { return stmt_; }

  // Resets a (cached) statement when the scope ends, whatever way it ends.
  struct ResetGuard {
    Statement& statement;
    ~ResetGuard() { statement.reset(); }
  };

 private:
  int64_t readInt64(int index) const;
  double readDouble(int index) const;
  std::string readText(int index) const;
  std::vector<uint8_t> readBlob(int index) const;
  void requireNotNull(int index) const;
  void check(int rc, std::string_view what) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  mutable std::vector<std::string> names_;  // filled on first columnIndex()
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
T Statement::get(int index) const {
  if constexpr (IsOptional<T>::value) {
    if (isNull(index)) return std::nullopt;
    return get<typename T::value_type>(index);
  } else {
    requireNotNull(index);
    if constexpr (std::is_same_v<T, bool>) {
      return readInt64(index) != 0;
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(readInt64(index));
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(readDouble(index));
    } else if constexpr (std::is_same_v<T, std::string>) {
      return readText(index);
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
      return readBlob(index);
    } else {
      static_assert(sizeof(T) == 0, "unsupported column type");
    }
  }
}

}  // namespace orlume
