// One conversation with the Secret Service: libsecret's shared service proxy on the session
// bus, with an encrypted transfer session, so that secrets never cross the bus in the clear.
// Failures say what stood in the way: no session bus, or no keyring service on it. GLib keeps
// a bus connection only once one succeeded and libsecret drops its proxy when the service
// leaves the bus, so a bus or keyring that comes up later is found by a later conversation.
// Owned by one thread at a time.
#pragma once

#include <libsecret/secret.h>

#include <memory>
#include <string_view>

#include "OrlumeCore/Crypto/KeyStoreError.hpp"

namespace orlume {

class SecretServiceConnection {
 public:
  // What the conversation does: `secrets` stores or reads secrets, over the encrypted session;
  // `lookup` only asks which items exist, which needs no session, and so no key exchange (one
  // per conversation, the dearest part of a question asked every second).
  enum class Use { secrets, lookup };

  // Opens the service on the session bus. Throws KeyStoreError: noSessionBus when no bus is
  // reachable, noKeyService when nobody offers the Secret Service on it.
  explicit SecretServiceConnection(Use use = Use::secrets);
  SecretServiceConnection(const SecretServiceConnection&) = delete;
  SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;

  // Valid while this object lives.
  SecretService* service() const noexcept { return service_.get(); }

  // A failure of the bus itself, or nobody answering for the Secret Service name on it.
  static bool isUnreachable(const GError& error);
  // Throws the KeyStoreError for `error` met while `doing`: noKeyService when the service was
  // unreachable (or `unreachable`), a plain keychain error otherwise.
  [[noreturn]] static void raise(const GError& error, std::string_view doing, bool unreachable = false);

 private:
  struct ServiceUnref {
    void operator()(SecretService* service) const { g_object_unref(service); }
  };
  std::unique_ptr<SecretService, ServiceUnref> service_;
};

}  // namespace orlume
