// The one error type of the database access layer: an SQLite result code with the engine's
// message. Thrown by connections, statements, pools and the migrator; immutable, so it may be
// copied between threads freely.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace orlume {

class DatabaseError : public std::runtime_error {
 public:
  enum class Code {
    engine,        // the engine refused a call; see resultCode()
    unexpectedNull,  // a NULL where the record requires a value
    noSuchColumn,    // a column name the statement does not produce
  };

  DatabaseError(Code code, int resultCode, std::string message);

  // Builds the error for a failed call on `db`, with the connection's current message.
  static DatabaseError fromConnection(sqlite3* db, int resultCode, std::string_view context);

  Code code() const noexcept { return code_; }
  // The primary SQLite result code (SQLITE_CONSTRAINT, SQLITE_NOTADB, ...), 0 for other codes.
  int resultCode() const noexcept { return resultCode_ & 0xff; }
  int extendedResultCode() const noexcept { return resultCode_; }

  bool isConstraintViolation() const noexcept;
  bool isNotADatabase() const noexcept;
  bool isBusy() const noexcept;

 private:
  Code code_;
  int resultCode_;
};

}  // namespace orlume
