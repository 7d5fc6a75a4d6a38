// A test suite with a private session bus and a gnome-keyring of its own on it, made once for
// the whole suite and made this process's session bus (GLib keeps the first session-bus
// connection of a process for its whole life); stopped after the suite. It never touches the
// user's own keyring. Each test's SetUp checks that both are there.
#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"

namespace orlume::testing {

class KeyringTestSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = std::make_unique<PrivateSessionBus>();
    keyring_ = std::make_unique<PrivateKeyring>(*bus_);
    bus_->becomeSessionBusOfThisProcess();
  }

  static void TearDownTestSuite() {
    secret_service_disconnect();
    keyring_.reset();
    bus_.reset();
  }

  static bool keyringReady() { return bus_ && keyring_; }
  // Stops the keyring and the bus, as a session ending does: this process's connection closes.
  static void stopBus() {
    keyring_.reset();
    bus_.reset();
  }
  static PrivateSessionBus& bus() { return *bus_; }
  static PrivateKeyring& keyring() { return *keyring_; }

 private:
  static inline std::unique_ptr<PrivateSessionBus> bus_;
  static inline std::unique_ptr<PrivateKeyring> keyring_;
};

}  // namespace orlume::testing
