#include "OrlumeCore/Storage/DatabaseError.hpp"

#include <sqlite3.h>

namespace orlume {

DatabaseError::DatabaseError(Code code, int resultCode, std::string message)
    : std::runtime_error(std::move(message)), code_(code), resultCode_(resultCode) {}

DatabaseError DatabaseError::fromConnection(sqlite3* db, int resultCode, std::string_view context) {
  std::string message = "SQLite error " + std::to_string(resultCode);
  const char* engineText = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
  if (engineText && *engineText) {
    message += ": ";
    message += engineText;
  }
  if (!context.empty()) {
    message += " (";
    message += context;
    message += ")";
  }
  int code = resultCode;
  if (db) {
    const int extended = sqlite3_extended_errcode(db);
    if ((extended & 0xff) == (resultCode & 0xff)) code = extended;
  }
  return DatabaseError(Code::engine, code, std::move(message));
}

bool DatabaseError::isConstraintViolation() const noexcept {
  return code_ == Code::engine && resultCode() == SQLITE_CONSTRAINT;
}

bool DatabaseError::isNotADatabase() const noexcept {
  return code_ == Code::engine && resultCode() == SQLITE_NOTADB;
}

bool DatabaseError::isBusy() const noexcept {
  return code_ == Code::engine && (resultCode() == SQLITE_BUSY || resultCode() == SQLITE_LOCKED);
}

}  // namespace orlume
