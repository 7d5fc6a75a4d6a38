// A gnome-keyring of a test's own on a PrivateSessionBus: its Secret Service with a fresh login
// keyring, unlocked with a test password, stored inside the bus's folder. Stopped when the
// object goes. Not thread-safe: one owner drives it.
#pragma once

#include <memory>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"

namespace orlume::testing {

class PrivateKeyring {
 public:
  // Throws std::runtime_error when the daemon cannot be started or never offers the Secret
  // Service on the bus. `bus` must outlive this object.
  explicit PrivateKeyring(const PrivateSessionBus& bus);
  ~PrivateKeyring();

  // Locks the login keyring, as a screen lock or a fresh login without the password does.
  // Throws std::runtime_error when the keyring refuses.
  void lock();
  // Unlocks it with its password, as the login does once the user typed it (no prompt).
  // Throws std::runtime_error when the keyring refuses.
  void unlock();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

 private:
  std::string busAddress_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace orlume::testing
