// The errors of the master-key store. The text (`what()`) is the one shown and logged wherever
// the error surfaces; it never carries key material.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlume {

class KeyStoreError : public std::runtime_error {
 public:
  enum class Code { keychain, unexpectedData };

  // The key service failed or could not be reached. `status` is the failing layer's error code
  // (a GLib/GIO/D-Bus error code), `detail` what that layer said, without any secret.
  // Text: "keychain error <status>: <detail>".
  static KeyStoreError keychain(int32_t status, std::string_view detail);
  // The stored item holds anything but 32 bytes. Text: "keychain returned unexpected data".
  static KeyStoreError unexpectedData();

  Code code() const noexcept { return code_; }
  // keychain: the failing layer's error code; 0 otherwise.
  int32_t status() const noexcept { return status_; }

 private:
  KeyStoreError(Code code, int32_t status, const std::string& description)
      : std::runtime_error(description), code_(code), status_(status) {}

  Code code_;
  int32_t status_ = 0;
};

}  // namespace orlume
