#include "OrlumeCore/Crypto/SecretServiceConnection.hpp"

#include <string>

namespace orlume {

namespace {

constexpr std::string_view kNoSessionBus =
    "no session bus is reachable, so the keyring that keeps the master key cannot be asked; "
    "start this program inside the desktop session";

constexpr std::string_view kUnreachable =
    "no Secret Service is reachable on the session bus; the master key is kept only there, "
    "never in a file: start a keyring daemon (for example gnome-keyring) in this session";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace

SecretServiceConnection::SecretServiceConnection(Use use) {
  GError* raw = nullptr;
  const SecretServiceFlags flags = use == Use::secrets ? SECRET_SERVICE_OPEN_SESSION : SECRET_SERVICE_NONE;
  SecretService* service = secret_service_get_sync(flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (service != nullptr) {
    service_.reset(service);
    return;
  }
  // Nobody answering on a bus that is there is a missing keyring service; a bus that cannot
  // be reached at all fails in the I/O layer before any D-Bus error exists.
  if (error && error->domain != G_DBUS_ERROR) {
    throw KeyStoreError::keychain(static_cast<int32_t>(error->code),
                                  std::string(kNoSessionBus) + " (" + error->message + ")",
                                  KeyServiceCondition::noSessionBus);
  }
  if (error) raise(*error, "connecting", true);
  throw KeyStoreError::keychain(0, std::string(kUnreachable), KeyServiceCondition::noKeyService);
}

bool SecretServiceConnection::isUnreachable(const GError& error) {
  if (error.domain == G_DBUS_ERROR) {
    switch (error.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CLOSED;
}

void SecretServiceConnection::raise(const GError& error, std::string_view doing, bool unreachable) {
  std::string detail;
  KeyServiceCondition condition = KeyServiceCondition::usable;
  if (unreachable || isUnreachable(error)) {
    detail = std::string(kUnreachable) + " (" + error.message + ")";
    condition = KeyServiceCondition::noKeyService;
  } else {
    detail = std::string(doing) + ": " + g_quark_to_string(error.domain) + ": " + error.message;
  }
  throw KeyStoreError::keychain(static_cast<int32_t>(error.code), detail, condition);
}

}  // namespace orlume
