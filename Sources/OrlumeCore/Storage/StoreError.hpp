// Errors of the database facade that callers tell apart from the engine's own errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace orlume {

class StoreError : public std::runtime_error {
 public:
  enum class Code { databaseMissing, vecInitFailed, masterKeyMissing };

  static StoreError databaseMissing(const std::filesystem::path& url);
  // An encrypted database exists but the key store holds no master key for it.
  static StoreError masterKeyMissing(const std::filesystem::path& url);
  static StoreError vecInitFailed(int32_t code);

  Code code() const noexcept { return code_; }
  // databaseMissing: the path that was looked for; masterKeyMissing: the encrypted database.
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
