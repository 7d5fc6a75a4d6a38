#include "Support/PrivateKeyring.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ServerProcess.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

namespace {

constexpr const char* kPassword = "orlume-test-keyring";
constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

// One call on a connection of its own to the keyring's bus; the reply, or a thrown error.
class KeyringCall {
 public:
  explicit KeyringCall(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    check(error);
  }
  ~KeyringCall() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  KeyringCall(const KeyringCall&) = delete;
  KeyringCall& operator=(const KeyringCall&) = delete;

  // Takes ownership of a floating `parameters`; the caller unrefs the reply.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, kService, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    check(error);
    return reply;
  }

  std::string loginKeyringPath() {
    GVariant* reply = call(kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string result(path);
    g_variant_unref(reply);
    if (result == "/") throw std::runtime_error("the keyring has no login keyring");
    return result;
  }

 private:
  static void check(GError* error) {
    if (error == nullptr) return;
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("keyring: " + message);
  }

  GDBusConnection* connection_ = nullptr;
};

// In the foreground it stays the started child, so stopping the child stops the keyring.
std::vector<std::string> keyringArguments() {
  return {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
}

}  // namespace

PrivateKeyring::PrivateKeyring(const PrivateSessionBus& bus) : busAddress_(bus.address()) {
  start(keyringArguments(), bus.serviceEnvironment());
  if (!bus.waitForName(kService, std::chrono::seconds(20))) {
    daemon_.reset();
    throw std::runtime_error("gnome-keyring-daemon did not offer the Secret Service on the private bus");
  }
}

PrivateKeyring::PrivateKeyring(const WaylandSession& session) : busAddress_(session.busAddress()) {
  start(session.asSessionUser(keyringArguments()), session.environment());
  const bool offered = waitForCondition(
      [&] { return runProgram({"busctl", "--address=" + busAddress_, "status", kService}, {}) == 0; },
      std::chrono::seconds(20), std::chrono::milliseconds(100));
  if (!offered) {
    daemon_.reset();
    throw std::runtime_error("gnome-keyring-daemon did not offer the Secret Service in the Wayland session");
  }
}

void PrivateKeyring::start(std::vector<std::string> arguments, ChildProcess::Environment environment) {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  options.pipeStandardInput = true;
  options.pipeStandardOutput = true;  // it prints its environment there; nobody needs it
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  // The password of the login keyring it creates: a throwaway keyring for one test run.
  daemon_->writeStandardInput(kPassword);
  daemon_->closeStandardInput();
}

PrivateKeyring::~PrivateKeyring() { daemon_.reset(); }

void PrivateKeyring::lock() {
  KeyringCall call(busAddress_);
  const std::string keyring = call.loginKeyringPath();
  const gchar* objects[] = {keyring.c_str(), nullptr};
  g_variant_unref(call.call(kServicePath, "org.freedesktop.Secret.Service", "Lock",
                            g_variant_new("(^ao)", objects)));
}

void PrivateKeyring::unlock() {
  // gnome-keyring's own entry for a login that already has the password: no prompt. The
  // password travels in a "plain" transfer session, good enough for a throwaway keyring.
  KeyringCall call(busAddress_);
  const std::string keyring = call.loginKeyringPath();
  GVariant* opened = call.call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                               g_variant_new("(sv)", "plain", g_variant_new_string("")));
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  const std::string sessionPath(session);
  g_variant_unref(output);
  g_variant_unref(opened);
  const std::string password(kPassword);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", sessionPath.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  g_variant_unref(call.call(kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                            "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", keyring.c_str(), secret)));
}

}  // namespace orlume::testing
