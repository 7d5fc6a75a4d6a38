#include "OrlumeCore/Storage/StoreError.hpp"

#include <string>

namespace orlume {

StoreError StoreError::databaseMissing(const std::filesystem::path& url) {
  return StoreError(Code::databaseMissing,
                    "no database at " + url.string() + " — the daemon creates it when it first runs",
                    url, 0);
}

StoreError StoreError::masterKeyMissing(const std::filesystem::path& url) {
  return StoreError(Code::masterKeyMissing,
                    "master key missing: " + url.string() +
                        " is not a plaintext database (it is encrypted, or no database at all) and the keyring "
                        "holds no master key for it; a new key could never open it, so none was created",
                    url, 0);
}

StoreError StoreError::notAFile(const std::filesystem::path& url, const std::string& what) {
  return StoreError(Code::notAFile, url.string() + " is " + what + ", not a database file", url, 0);
}

StoreError StoreError::emptyFile(const std::filesystem::path& url) {
  return StoreError(Code::emptyFile,
                    url.string() + " is an empty file, not an Orlume database; it was left as it was", url, 0);
}

StoreError StoreError::ownedByAnotherUser(const std::filesystem::path& url, uint32_t owner) {
  return StoreError(Code::ownedByAnotherUser,
                    url.string() + " belongs to another user (uid " + std::to_string(owner) +
                        "); Orlume opens only your own database files, and left it as it was",
                    url, 0);
}

StoreError StoreError::readOnlyFile(const std::filesystem::path& url, const std::string& octalMode) {
  return StoreError(Code::readOnlyFile,
                    url.string() + " is read-only (mode " + octalMode + "); nothing was written to it", url, 0);
}

StoreError StoreError::keyDoesNotOpen(const std::filesystem::path& url) {
  return StoreError(Code::keyDoesNotOpen,
                    "the master key in the keyring does not open " + url.string() +
                        ": it was encrypted under another key, or it is not an Orlume database; it was left as it "
                        "was",
                    url, 0);
}

StoreError StoreError::unreadable(const std::filesystem::path& url, const std::string& detail) {
  return StoreError(Code::unreadable,
                    url.string() + " cannot be read as a database (" + detail +
                        "): it is damaged, truncated, encrypted or not a database; it was left as it was",
                    url, 0);
}

StoreError StoreError::foreignDatabase(const std::filesystem::path& url, bool holdsTables) {
  return StoreError(Code::foreignDatabase,
                    url.string() + " is not an Orlume database: " +
                        (holdsTables ? "it holds another program's tables and none of Orlume's"
                                     : "it is an SQLite database without any tables") +
                        "; it was left as it was",
                    url, 0);
}

StoreError StoreError::cannotCreate(const std::filesystem::path& url) {
  return StoreError(Code::cannotCreate,
                    "cannot create a database at " + url.string() + ": its folder " + url.parent_path().string() +
                        " does not exist or cannot be written",
                    url, 0);
}

StoreError StoreError::vecInitFailed(int32_t code) {
  return StoreError(Code::vecInitFailed,
                    "sqlite-vec failed to initialise on a connection (code " + std::to_string(code) +
                        ") — semantic search unavailable (#31)",
                    {}, code);
}

}  // namespace orlume
