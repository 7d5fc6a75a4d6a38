// The errors of the master-key store. The text (`what()`) is the one shown and logged wherever
// the error surfaces; it never carries key material.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlume {

// What stood in the way of the key service: the program may wait for each of these to clear
// (a session bus that appears, a keyring daemon that starts, a keyring the user unlocks).
enum class KeyServiceCondition {
  usable,          // the service answered; a failure was about something else
  noSessionBus,    // no session bus could be reached
  noKeyService,    // the bus is there, but no Secret Service answers on it
  keyringLocked,   // the keyring that holds (or would hold) the key is locked
};

class KeyStoreError : public std::runtime_error {
 public:
  enum class Code { keychain, unexpectedData };

  // The key service failed or could not be reached. `status` is the failing layer's error code
  // (a GLib/GIO/D-Bus error code), `detail` what that layer said, without any secret.
  // Text: "keychain error <status>: <detail>".
  static KeyStoreError keychain(int32_t status, std::string_view detail,
                                KeyServiceCondition condition = KeyServiceCondition::usable);
  // The stored item holds anything but 32 bytes. Text: "keychain returned unexpected data".
  static KeyStoreError unexpectedData();

  Code code() const noexcept { return code_; }
  // keychain: the failing layer's error code; 0 otherwise.
  int32_t status() const noexcept { return status_; }
  // What the service's state was when the call failed.
  KeyServiceCondition condition() const noexcept { return condition_; }

 private:
  KeyStoreError(Code code, int32_t status, const std::string& description, KeyServiceCondition condition)
      : std::runtime_error(description), code_(code), status_(status), condition_(condition) {}

  Code code_;
  int32_t status_ = 0;
  KeyServiceCondition condition_ = KeyServiceCondition::usable;
};

}  // namespace orlume
