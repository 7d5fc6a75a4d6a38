// A gnome-keyring of a test's own on a PrivateSessionBus (stored inside the bus's folder) or in
// a WaylandSession (as the session's user, stored in its home): its Secret Service with a fresh
// login keyring, unlocked with a test password. Stopped when the object goes. Not thread-safe:
// one owner drives it.
#pragma once

#include <memory>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume::testing {

class PrivateKeyring {
 public:
  // Throws std::runtime_error when the daemon cannot be started or never offers the Secret
  // Service on the bus. `bus` must outlive this object.
  explicit PrivateKeyring(const PrivateSessionBus& bus);
  // The same in `session`, which must outlive this object.
  explicit PrivateKeyring(const WaylandSession& session);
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
  // Starts the keyring daemon (`arguments` may run it as another user) and hands it the password.
  void start(std::vector<std::string> arguments, ChildProcess::Environment environment);

  std::string busAddress_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace orlume::testing
