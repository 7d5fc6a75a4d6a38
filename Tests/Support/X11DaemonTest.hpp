// A test fixture for the daemon (and the app) run as a user would on an X11 desktop of the
// test's own: Xvfb with openbox, a private session bus that is also this process's, a keyring
// on it, a sound server, and the user's folders inside a temporary folder. Everything is stopped
// with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume::testing {

class X11DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<PrivateSessionBus>();
    bus_->becomeSessionBusOfThisProcess();
    keyring_ = std::make_unique<PrivateKeyring>(*bus_);
    sound_ = std::make_unique<PrivateSoundServer>();
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }

  // The display and the user's folders; the daemon and the app share them, so the app finds
  // the daemon's data.
  ChildProcess::Environment environment() const {
    ChildProcess::Environment environment = x_.environment();
    environment["HOME"] = (folder_ / "home").string();
    environment["XDG_DATA_HOME"] = (folder_ / "data").string();
    environment["XDG_STATE_HOME"] = (folder_ / "state").string();
    environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
    environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
    return environment;
  }

  // The daemon beside the test program, on the private bus and sound server.
  std::unique_ptr<ChildProcess> startDaemon() const {
    ChildProcess::Environment environment = this->environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    environment["PULSE_SERVER"] = sound_->address();
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    const auto daemon = std::filesystem::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";
    return std::make_unique<ChildProcess>(
        ChildProcess::Options{.arguments = {daemon.string()}, .environment = environment});
  }

  // The user is present: capture skips a screen whose user has been idle 90 s.
  void touchInput() { x_.run({"xdotool", "mousemove", "--sync", std::to_string(5 + moves_++ % 7), "5"}); }

  TemporaryDirectory folder_;
  XvfbServer x_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<PrivateKeyring> keyring_;
  std::unique_ptr<PrivateSoundServer> sound_;

 private:
  int moves_ = 0;
};

}  // namespace orlume::testing
