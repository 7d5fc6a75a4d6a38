#include "OrlumeCore/Storage/StoreError.hpp"

#include <string>

namespace orlume {

StoreError StoreError::databaseMissing(const std::filesystem::path& url) {
  return StoreError(Code::databaseMissing,
                    "no database at " + url.string() + " — the daemon must create it first (ADR-003)",
                    url, 0);
}

StoreError StoreError::masterKeyMissing(const std::filesystem::path& url) {
  return StoreError(Code::masterKeyMissing,
                    "master key missing: " + url.string() +
                        " is encrypted but the keyring holds no master key for it; a new key could "
                        "never open it, so none was created",
                    url, 0);
}

StoreError StoreError::vecInitFailed(int32_t code) {
  return StoreError(Code::vecInitFailed,
                    "sqlite-vec failed to initialise on a connection (code " + std::to_string(code) +
                        ") — semantic search unavailable (#31)",
                    {}, code);
}

}  // namespace orlume
