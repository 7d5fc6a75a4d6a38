// Errors of the database facade that callers tell apart from the engine's own errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orlume {

class StoreError : public std::runtime_error {
 public:
  enum class Code {
    databaseMissing,
    vecInitFailed,
    masterKeyMissing,
    notAFile,
    emptyFile,
    ownedByAnotherUser,
    readOnlyFile,
    keyDoesNotOpen,
    unreadable,
    foreignDatabase,
    cannotCreate,
  };

  static StoreError databaseMissing(const std::filesystem::path& url);
  // Something other than a regular file stands at the path; `what` names it ("a folder").
  static StoreError notAFile(const std::filesystem::path& url, const std::string& what);
  static StoreError emptyFile(const std::filesystem::path& url);
  static StoreError ownedByAnotherUser(const std::filesystem::path& url, uint32_t owner);
  static StoreError readOnlyFile(const std::filesystem::path& url, const std::string& octalMode);
  // The key given does not open the file: another key sealed it, or it is no database at all.
  static StoreError keyDoesNotOpen(const std::filesystem::path& url);
  // The engine cannot read the file as a database; `detail` is its own words.
  static StoreError unreadable(const std::filesystem::path& url, const std::string& detail);
  // A database with tables, none of them recorded by our migrations: another program's; or,
  // for a reader, one without any tables at all.
  static StoreError foreignDatabase(const std::filesystem::path& url, bool holdsTables = true);
  // No file could be made at the path: its folder is missing or not writable.
  static StoreError cannotCreate(const std::filesystem::path& url);
  // An encrypted database exists but the key store holds no master key for it.
  static StoreError masterKeyMissing(const std::filesystem::path& url);
  static StoreError vecInitFailed(int32_t code);

  Code code() const noexcept { return code_; }
  // The path that was looked for or judged; empty for vecInitFailed.
  const std::filesystem::path& url() const noexcept { return url_; }
  // vecInitFailed: the result of the sqlite-vec initialiser.
  int32_t vecResultCode() const noexcept { return vecResultCode_; }

 private:
  StoreError(Code code, std::string description, std::filesystem::path url, int32_t vecResultCode)
      : std::runtime_error(std::move(description)), code_(code), url_(std::move(url)),
        vecResultCode_(vecResultCode) {}

  Code code_;
  std::filesystem::path url_;
  int32_t vecResultCode_ = 0;
};

}  // namespace orlume
