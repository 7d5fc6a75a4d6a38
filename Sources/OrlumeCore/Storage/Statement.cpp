#include "OrlumeCore/Storage/Statement.hpp"

#include <sqlite3.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"

namespace orlume {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DatabaseError::fromConnection(db, rc, std::string("prepare: ") + std::string(sql.substr(0, 120)));
  }
  if (stmt_ == nullptr) {
    throw DatabaseError(DatabaseError::Code::engine, SQLITE_MISUSE, "empty SQL statement");
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), names_(std::move(other.names_)) {
  other.stmt_ = nullptr;
}

void Statement::check(int rc, std::string_view what) const {
  if (rc != SQLITE_OK) throw DatabaseError::fromConnection(db_, rc, what);
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(stmt_, index), "bind"); }

void Statement::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value), "bind");
}

void Statement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value), "bind");
}

void Statement::bind(int index, std::string_view value) {
  check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "bind");
}

void Statement::bind(int index, std::span<const uint8_t> blob) {
  // A zero-length blob must still read back as a blob, not NULL.
  static const uint8_t empty = 0;
  const void* data = blob.empty() ? &empty : blob.data();
  check(sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT), "bind");
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // sqlite3_step leaves the statement needing a reset after an error; do it so that the
  // extended code and message stay those of the failure.
  DatabaseError error = DatabaseError::fromConnection(db_, rc, sqlite3_sql(stmt_) ? std::string_view(sqlite3_sql(stmt_)).substr(0, 120) : "");
  sqlite3_reset(stmt_);
  throw error;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

int Statement::columnIndex(std::string_view name) const {
  if (names_.empty()) {
    const int count = columnCount();
    names_.reserve(count);
    for (int i = 0; i < count; ++i) names_.push_back(columnName(i));
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  throw DatabaseError(DatabaseError::Code::noSuchColumn, 0,
                      "no column named '" + std::string(name) + "' in the result");
}

bool Statement::isNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

void Statement::requireNotNull(int index) const {
  if (isNull(index)) {
    throw DatabaseError(DatabaseError::Code::unexpectedNull, 0,
                        "unexpected NULL in column '" + columnName(index) + "'");
  }
}

int64_t Statement::readInt64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::readDouble(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::readText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::vector<uint8_t> Statement::readBlob(int index) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

}  // namespace orlume
