// A password manager is known by the name its window gives on the accessibility bus, whatever
// process draws it: a window whose program calls itself as a password manager does, read as a
// Wayland session reads the active window, is skipped by the privacy gate; the same window under
// another name is not. (Over X the window class names it, which the daemon's own tests cover.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "Support/AccessibleX11DesktopTest.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/ServerProcess.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

class BlockedApplicationNamesIntegrationTest : public testing::AccessibleX11DesktopTest {};

TEST_F(BlockedApplicationNamesIntegrationTest, AWindowIsSkippedByTheNameItsProgramGivesOnTheAccessibilityBus) {
  const struct {
    const char* application;
    bool blocked;
  } cases[] = {
      {"KeePassXC", true},
      {"seahorse", true},
      {"secrets", true},
      {"notekeeper", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.application);
    const std::string title = std::string("Vault of ") + c.application;
    auto window = testing::showApplicationWindow(
        *bus_, *x_, {{"kind", "page"}, {"title", title}, {"application", c.application}, {"lines", {"Entry otter"}}},
        {"--x", "0", "--y", "0", "--width", "600", "--height", "300"});
    ASSERT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^" + title + "$", "windowactivate", "--sync"}), 0);

    WaylandContextProvider overBus(nullptr, nullptr, WaylandContextProvider::Options{.windowDeadline = 5s});
    CaptureContext read;
    EXPECT_TRUE(testing::waitForCondition(
        [&] {
          read = overBus.currentContext();
          return read.windowTitle == title;
        },
        20s, 250ms))
        << read.windowTitle.value_or("no active window");
    EXPECT_EQ(read.appName, c.application);
    EXPECT_EQ(PrivacyGate::exclusion(read, false, PrivacyConfig::defaults()).has_value(), c.blocked)
        << read.appBundleId.value_or("-") << " / " << read.appName.value_or("-");

    window->stop();
  }
}

// A window read over the accessibility bus is known by its process's names too: a program that
// gives the bus another name ("Notes") and whose command is an interpreter's, but which was
// started as a password manager, is skipped; the same window started under its own name is not.
TEST_F(BlockedApplicationNamesIntegrationTest, AWindowIsSkippedByTheNameItsProcessWasStartedAs) {
  const struct {
    const char* startedAs;
    bool blocked;
  } cases[] = {
      {"keepassxc", true},
      {"notekeeper", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startedAs);
    const std::string title = std::string("Started as ") + c.startedAs;
    testing::ChildProcess::Environment environment = bus_->serviceEnvironment();
    for (const auto& [name, value] : x_->environment()) {
      if (name != "HOME") environment[name] = value;
    }
    environment["GSETTINGS_BACKEND"] = "memory";
    const nlohmann::json content = {{"kind", "page"}, {"title", title}, {"application", "Notes"}, {"lines", {"Entry otter"}}};
    testing::ChildProcess window(testing::ChildProcess::Options{
        .arguments = {"bash", "-c", std::string("exec -a ") + c.startedAs + " /usr/bin/python3 \"$@\"", "window",
                      testing::programBesideTests("application-window.py"), content.dump(), "--x", "0", "--y", "0"},
        .environment = environment,
        .pipeStandardOutput = true});
    ASSERT_EQ(window.readLine(60s), "shown");
    ASSERT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^" + title + "$", "windowactivate", "--sync"}), 0);

    WaylandContextProvider overBus(nullptr, nullptr, WaylandContextProvider::Options{.windowDeadline = 5s});
    CaptureContext read;
    ASSERT_TRUE(testing::waitForCondition(
        [&] {
          read = overBus.currentContext();
          return read.windowTitle == title;
        },
        20s, 250ms))
        << read.windowTitle.value_or("no active window");
    EXPECT_EQ(read.appName, "Notes");
    EXPECT_EQ(read.appBundleId, "python3");
    EXPECT_EQ(PrivacyGate::exclusion(read, false, PrivacyConfig::defaults()).has_value(), c.blocked)
        << read.appBundleId.value_or("-") << " / " << read.appName.value_or("-");
    window.stop();
  }
}

// A Qt password manager joins the accessibility bus only while the desktop's accessibility setting
// is on, and reads it when it starts: with the setting off its window with the keyboard cannot be
// told (which every surface says); with the setting on and the program opened again, it is
// known by its name and skipped.
TEST_F(BlockedApplicationNamesIntegrationTest, AQtPasswordManagerIsToldOnlyWithTheSettingOnAndOnceReopened) {
  const std::string program = testing::programBesideTests("orlume-qt-named-window");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the Qt test window was not built";
  testing::ChildProcess::Environment environment = bus_->serviceEnvironment();
  environment["DISPLAY"] = x_->display();
  environment["QT_QPA_PLATFORM"] = "xcb";
  const auto open = [&] {
    auto window = std::make_unique<testing::ChildProcess>(testing::ChildProcess::Options{
        .arguments = {program, "KeePassXC", "Passwords", "Entry otter"}, .environment = environment});
    EXPECT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^Passwords$", "windowactivate", "--sync"}), 0);
    return window;
  };
  WaylandContextProvider overBus(nullptr, nullptr, WaylandContextProvider::Options{.windowDeadline = 2s});
  const auto readsThePasswordManager = [&](std::chrono::seconds within) {
    return testing::waitForCondition([&] { return overBus.currentContext().windowTitle == "Passwords"; }, within, 250ms);
  };

  auto window = open();
  EXPECT_FALSE(readsThePasswordManager(5s)) << "read with the setting off";

  ASSERT_EQ(testing::runProgram({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                 "string:IsEnabled", "variant:boolean:true"}),
            0);
  window->stop();
  window = open();
  ASSERT_TRUE(readsThePasswordManager(20s)) << "not read once the setting is on and it was opened again";
  const CaptureContext front = overBus.currentContext();
  EXPECT_EQ(front.appName, "KeePassXC");
  EXPECT_EQ(PrivacyGate::exclusion(front, false, PrivacyConfig::defaults()), CaptureDecision::SkipReason::excluded)
      << front.appBundleId.value_or("-") << " / " << front.appName.value_or("-");
  window->stop();
}

}  // namespace
}  // namespace orlume
