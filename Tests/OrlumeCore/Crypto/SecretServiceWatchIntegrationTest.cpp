// The watch against a real gnome-keyring on a private session bus that the test starts and stops
// itself; it never touches the user's own keyring.
#include "OrlumeCore/Crypto/SecretServiceWatch.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "Support/KeyringTestSuite.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

// The signals the watch counts (those of the Secret Service's collections and of the service, and
// the service's name changing owner), heard by a listener of the test's own on a connection of its
// own. Each signal goes to a subscriber before any message the bus delivers after it, so once the
// service answered a question asked here, every signal it sent before that answer is counted.
class ServiceSignals {
 public:
  explicit ServiceSignals(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      ADD_FAILURE() << "cannot connect to the test's bus: " << (error ? error->message : "unknown error");
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    const auto count = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                          gpointer heard) { ++*static_cast<uint64_t*>(heard); };
    for (const char* interface : {"org.freedesktop.Secret.Collection", "org.freedesktop.Secret.Service"}) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(connection_, "org.freedesktop.secrets", interface,
                                                                  nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                  count, &heard_, nullptr));
    }
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        "org.freedesktop.secrets", G_DBUS_SIGNAL_FLAGS_NONE, count, &heard_, nullptr));
    g_main_context_pop_thread_default(context_);
  }

  ~ServiceSignals() {
    if (!connection_) return;
    for (const unsigned subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, subscription);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
    g_object_unref(connection_);
  }

  // The signals the service sent before it answers a question asked now.
  uint64_t heard() {
    if (!connection_) return 0;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (answer) g_variant_unref(answer);
    if (error) {
      ADD_FAILURE() << "the Secret Service does not answer: " << error->message;
      g_clear_error(&error);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return heard_;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  std::vector<unsigned> subscriptions_;
  uint64_t heard_ = 0;
};

class SecretServiceWatchIntegrationTest : public testing::KeyringTestSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyringReady());
    source.clear();
  }

  KeychainAPIKeySource source;
};

// The watch counts each signal the service sends, and nothing else: after each act it comes to the
// count the test's own listener heard, and stays there; questions alone make the service send
// nothing, so they change nothing.
TEST_F(SecretServiceWatchIntegrationTest, HearsAKeyStoredChangedAndRemovedAndNothingWhenOnlyAskedAbout) {
  ServiceSignals signals(bus().address());
  const uint64_t before = signals.heard();
  SecretServiceWatch watch;
  ASSERT_TRUE(watch.hears());
  // The watch counted more than `seen`, and what the listener heard since the watch was made.
  const auto heardAlike = [&](uint64_t seen) {
    return testing::waitForCondition(
        [&] { return watch.changes() > seen && watch.changes() == signals.heard() - before; }, 10s, 10ms);
  };
  const struct {
    const char* act;
    std::function<void()> run;
  } acts[] = {
      {"a stored key", [&] { source.store("sk-first-key-of-the-watch"); }},
      {"a key replaced", [&] { source.store("sk-second-key-of-the-watch"); }},
      {"a key removed", [&] { source.clear(); }},
  };
  for (const auto& a : acts) {
    const uint64_t seen = watch.changes();
    a.run();
    ASSERT_TRUE(heardAlike(seen)) << a.act << ": the watch counted " << watch.changes() << " after " << seen
                                  << ", the service sent " << signals.heard() - before;
  }

  const uint64_t sent = signals.heard();
  for (int question = 0; question < 5; ++question) (void)source.hasStoredKey();
  EXPECT_EQ(signals.heard(), sent) << "questions alone made the service send signals";
  // A change after the questions: the watch reaches what the service sent, and no more.
  source.store("sk-third-key-of-the-watch");
  ASSERT_TRUE(heardAlike(sent - before)) << "the watch counted " << watch.changes() << ", the service sent "
                                        << signals.heard() - before;
}

// A bus that closed (the session ended under the program) carries no signal: the watch says it
// cannot hear, so every question is asked again; so does a watch made afterwards.
TEST_F(SecretServiceWatchIntegrationTest, AWatchOnABusThatClosedSaysItCannotHear) {
  SecretServiceWatch watch;
  ASSERT_TRUE(watch.hears());
  stopBus();
  EXPECT_TRUE(testing::waitForCondition([&] { return !watch.hears(); }, 10s, 10ms))
      << "the watch still claims to hear on a bus that closed";
  SecretServiceWatch afterwards;
  EXPECT_FALSE(afterwards.hears());
}

// Made and gone at once, again and again: each watch stops its listener (none is left waiting).
TEST_F(SecretServiceWatchIntegrationTest, AWatchGoneAsSoonAsMadeStopsItsListener) {
  for (int made = 0; made < 200; ++made) {
    SecretServiceWatch watch;
    EXPECT_TRUE(watch.hears());
  }
}

}  // namespace
}  // namespace orlume
