#include "OrlumeCore/Crypto/SecretServiceWatch.hpp"

#include <gio/gio.h>

#include <future>

namespace orlume {

namespace {
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// Any of the signals is one change more.
void countChange(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer changes) {
  ++*static_cast<std::atomic<uint64_t>*>(changes);
}
}  // namespace

SecretServiceWatch::SecretServiceWatch() {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    g_clear_error(&error);
    return;
  }
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> subscribed;
  std::future<void> ready = subscribed.get_future();
  // Signals are handed to the main context that was the thread's default when they were
  // subscribed to: the listener's own.
  listener_ = std::thread([this, &subscribed] {
    g_main_context_push_thread_default(context_);
    // Items of any collection, and the collections themselves.
    subscriptions_[0] = g_dbus_connection_signal_subscribe(bus_, kSecretServiceName, "org.freedesktop.Secret.Collection",
                                                           nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &countChange, &changes_, nullptr);
    subscriptions_[1] = g_dbus_connection_signal_subscribe(bus_, kSecretServiceName, "org.freedesktop.Secret.Service",
                                                           nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &countChange, &changes_, nullptr);
    // Another keyring taking the name holds other items.
    subscriptions_[2] = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kSecretServiceName, G_DBUS_SIGNAL_FLAGS_NONE, &countChange, &changes_, nullptr);
    subscribed.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  ready.wait();
}

SecretServiceWatch::~SecretServiceWatch() {
  if (!bus_) return;
  for (const unsigned subscription : subscriptions_) {
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription);
  }
  // Asked of the loop itself: a quit that came before the listener entered its loop would be
  // lost, and the join would wait for ever.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  listener_.join();
  // Callbacks already queued for the listener's context are dropped with it.
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_object_unref(bus_);
}

// A bus that closed carries no more signals: nothing said afterwards would be heard.
bool SecretServiceWatch::hears() const noexcept { return bus_ != nullptr && !g_dbus_connection_is_closed(bus_); }

}  // namespace orlume
