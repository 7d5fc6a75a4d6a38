// The Linux permission probe against real servers that each test starts for itself: a virtual
// X display, a private session bus with the real accessibility bus launcher, and a private sound
// server. Nothing of the machine's own desktop session is used.
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <memory>

#include "Support/ChildProcess.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/ServerProcess.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;
namespace fs = std::filesystem;

LinuxPermissionProbe probeWith(LinuxPermissionProbe::Options options) { return LinuxPermissionProbe(std::move(options)); }

// A display number no X server holds now (neither its socket nor its lock file is there), far
// above the lowest free numbers that the servers of the tests beside this one take, so that
// none of them answers in its place once the server that had it is gone.
std::optional<int> unusedDisplayNumber() {
  const int first = 400 + static_cast<int>(::getpid() % 400);
  for (int number = first; number < first + 200; ++number) {
    const std::string n = std::to_string(number);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return number;
  }
  return std::nullopt;
}

TEST(LinuxPermissionProbeIntegration, ScreenRecordingNeedsAReadableDisplay) {
  EXPECT_EQ(probeWith({":not-a-display", {}, {}, 2000, std::nullopt}).screenRecording(), PermissionState::denied);
  testing::TemporaryDirectory folder;
  const std::optional<int> number = unusedDisplayNumber();
  ASSERT_TRUE(number.has_value()) << "every display number tried is in use";
  const std::string display = ":" + std::to_string(*number);
  std::optional<LinuxPermissionProbe> kept;
  {
    ServerProcess xvfb({{"Xvfb", display, "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
                        {},
                        (folder / "xvfb.log").string(),
                        3});
    ASSERT_TRUE(xvfb.readLine(10s).has_value()) << "Xvfb did not start on " << display;
    EXPECT_EQ(probeWith({display, {}, {}, 2000, std::nullopt}).screenRecording(), PermissionState::granted);
    // One probe asks again and again, as the readiness state does every pass, over the
    // connection it keeps; once the server is gone that connection answers no more.
    kept.emplace(LinuxPermissionProbe::Options{display, {}, {}, 2000, std::nullopt});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept->screenRecording(), PermissionState::granted);
  }
  // The number is held with the X lock file, as a server holds it, while the gone server is
  // asked for. Should another server have taken it all the same, what would be asked is that
  // server: the test says so rather than passing without its checks.
  const std::string lock = "/tmp/.X" + std::to_string(*number) + "-lock";
  const int lockFd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (lockFd < 0 || fs::exists("/tmp/.X11-unix/X" + std::to_string(*number))) {
    if (lockFd >= 0) {
      ::close(lockFd);
      ::unlink(lock.c_str());
    }
    GTEST_SKIP() << "display " << display << " went to another server at once; its gone server cannot be asked for";
  }
  const std::string pid = std::to_string(::getpid());
  const std::string text = std::string(10 - std::min<size_t>(10, pid.size()), ' ') + pid + "\n";
  EXPECT_EQ(::write(lockFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(lockFd);
  EXPECT_EQ(kept->screenRecording(), PermissionState::denied);
  EXPECT_EQ(kept->screenRecording(), PermissionState::denied);
  EXPECT_EQ(probeWith({display, {}, {}, 2000, std::nullopt}).screenRecording(), PermissionState::denied);  // server gone
  ::unlink(lock.c_str());
}

class PrivateSessionBus {
 public:
  PrivateSessionBus()
      : bus_({{"dbus-daemon", "--session", "--nofork", "--print-address=3",
               "--address=unix:path=" + (folder_ / "bus").string()},
              {{"HOME", folder_.path().string()},
               {"XDG_RUNTIME_DIR", folder_.path().string()},
               {"XDG_CONFIG_HOME", (folder_ / "config").string()},
               // Settings the bus launcher writes stay in its memory, never in a real profile.
               {"GSETTINGS_BACKEND", "memory"}},
              (folder_ / "bus.log").string(),
              3}) {
    address_ = bus_.readLine(10s).value_or("");
  }

  const std::string& address() const { return address_; }

 private:
  testing::TemporaryDirectory folder_;
  ServerProcess bus_;
  std::string address_;
};

TEST(LinuxPermissionProbeIntegration, AccessibilityFollowsTheAccessibilityBus) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const auto probe = probeWith({{}, bus.address(), {}, 5000, std::nullopt});
  EXPECT_EQ(probe.accessibility(), PermissionState::denied);
  EXPECT_EQ(probe.accessibilitySettingOn(), false);

  ASSERT_EQ(testing::runProgram({"dbus-send", "--bus=" + bus.address(), "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                 "string:IsEnabled", "variant:boolean:true"}),
            0);
  EXPECT_EQ(probe.accessibility(), PermissionState::granted);
  EXPECT_EQ(probe.accessibilitySettingOn(), true);
}

// With the desktop's setting off, a GTK program still registers on the accessibility bus and
// is read over it: the grant says what can be read, not what the setting says.
TEST(LinuxPermissionProbeIntegration, AccessibilityIsWhatCanBeReadWhateverTheSetting) {
  testing::XvfbServer x;
  testing::PrivateSessionBus bus;
  testing::PrivateAccessibilityBus accessibility(bus, x.display());
  const auto probe = probeWith({x.display(), bus.address(), {}, 5000, std::nullopt});
  EXPECT_EQ(probe.accessibility(), PermissionState::denied) << "the setting is off and no program is there to read";

  testing::ChildProcess::Environment environment = bus.serviceEnvironment();
  environment["DISPLAY"] = x.display();
  auto program = std::make_unique<testing::ChildProcess>(
      testing::ChildProcess::Options{.arguments = {"zenity", "--info", "--text=kept in view"}, .environment = environment});
  EXPECT_TRUE(testing::waitForCondition([&] { return probe.accessibility() == PermissionState::granted; }, 30s, 200ms))
      << "a registered program is read with the setting off";
  // … while the setting, which programs of other toolkits wait for, is still off.
  EXPECT_EQ(probe.accessibilitySettingOn(), false);
  program.reset();
  EXPECT_TRUE(testing::waitForCondition([&] { return probe.accessibility() == PermissionState::denied; }, 30s, 200ms))
      << "nothing is left to read";
}

// A GTK window whose program calls itself `name` on the accessibility bus, run by `python`.
std::unique_ptr<testing::ChildProcess> namedProgram(const std::string& name, const std::string& python,
                                                    testing::ChildProcess::Environment environment) {
  return std::make_unique<testing::ChildProcess>(testing::ChildProcess::Options{
      .arguments = {python, "-c",
                    "import sys\n"
                    "from gi.repository import GLib\n"
                    "GLib.set_prgname(sys.argv[1])\n"
                    "GLib.set_application_name(sys.argv[1])\n"
                    "import gi\n"
                    "gi.require_version('Gtk', '3.0')\n"
                    "from gi.repository import Gtk\n"
                    "window = Gtk.Window(title=sys.argv[1])\n"
                    "window.show_all()\n"
                    "Gtk.main()\n",
                    name},
      .environment = std::move(environment)});
}

// How many programs the accessibility bus's registry lists, asked with the bus's own tools.
int registeredPrograms(const std::string& sessionBus, const testing::ChildProcess::Environment& environment) {
  const auto ask = [&](std::vector<std::string> arguments) {
    testing::ChildProcess tool({.arguments = std::move(arguments), .environment = environment, .pipeStandardOutput = true});
    std::string text;
    while (const auto line = tool.readLine(5s)) text += *line + "\n";
    return text;
  };
  // `string "unix:path=…"`
  const std::string reply = ask({"dbus-send", "--bus=" + sessionBus, "--print-reply", "--dest=org.a11y.Bus",
                                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
  const auto start = reply.find("string \"");
  if (start == std::string::npos) return 0;
  const auto end = reply.find('"', start + 8);
  if (end == std::string::npos) return 0;
  const std::string children =
      ask({"dbus-send", "--bus=" + reply.substr(start + 8, end - start - 8), "--print-reply",
           "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren"});
  int count = 0;
  for (size_t at = children.find("struct {"); at != std::string::npos; at = children.find("struct {", at + 1)) ++count;
  return count;
}

// Programs on the bus that the user does not work in are not read for them: Orlume's own app
// (by its name, in any case), the desktop's portal back-ends, and programs kept in a libexec
// folder. The programs that count are named.
TEST(LinuxPermissionProbeIntegration, OnlyProgramsTheUserRunsCountAndAreNamed) {
  testing::XvfbServer x;
  testing::PrivateSessionBus bus;
  testing::PrivateAccessibilityBus accessibility(bus, x.display());
  testing::TemporaryDirectory folder;
  const auto probe = probeWith({x.display(), bus.address(), {}, 5000, std::nullopt});
  testing::ChildProcess::Environment environment = bus.serviceEnvironment();
  environment["DISPLAY"] = x.display();

  // A desktop helper: the same interpreter, kept where helpers are kept.
  fs::create_directories(folder / "libexec");
  const fs::path helper = folder / "libexec" / "python3";
  fs::copy_file("/usr/bin/python3", helper);
  fs::permissions(helper, fs::perms::owner_all);

  std::vector<std::unique_ptr<testing::ChildProcess>> notTheUsers;
  notTheUsers.push_back(namedProgram("orlume", "/usr/bin/python3", environment));
  notTheUsers.push_back(namedProgram("Orlume", "/usr/bin/python3", environment));
  notTheUsers.push_back(namedProgram("xdg-desktop-portal-gnome", "/usr/bin/python3", environment));
  notTheUsers.push_back(namedProgram("sharing-helper", helper.string(), environment));
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return registeredPrograms(bus.address(), environment) >= static_cast<int>(notTheUsers.size()); }, 30s,
      200ms))
      << "the programs never registered";
  EXPECT_EQ(probe.accessibility(), PermissionState::denied);
  EXPECT_EQ(probe.accessiblePrograms(), std::vector<std::string>{});

  auto editor = namedProgram("notes-editor", "/usr/bin/python3", environment);
  EXPECT_TRUE(testing::waitForCondition([&] { return probe.accessibility() == PermissionState::granted; }, 30s, 200ms))
      << "a program the user runs is read";
  EXPECT_EQ(probe.accessiblePrograms(), std::vector<std::string>{"notes-editor"});
}

TEST(LinuxPermissionProbeIntegration, AccessibilityWithoutABusIsDenied) {
  testing::TemporaryDirectory folder;
  const auto probe = probeWith({{}, "unix:path=" + (folder / "nobody").string(), {}, 1000, std::nullopt});
  EXPECT_EQ(probe.accessibility(), PermissionState::denied);
  // No session bus to ask: no accessibility bus either, and no setting read.
  EXPECT_EQ(probe.accessibilityBusAnswers(), false);
  EXPECT_EQ(probe.accessibilitySettingOn(), std::nullopt);
}

// Whether an X window titled `title` is on `display`, as the display's own tools list them.
bool windowShows(const std::string& display, const std::string& title,
                 const testing::ChildProcess::Environment& environment) {
  testing::ChildProcess tool({.arguments = {"xwininfo", "-display", display, "-root", "-tree"},
                              .environment = environment,
                              .pipeStandardOutput = true});
  while (const auto line = tool.readLine(5s)) {
    if (line->find("\"" + title + "\"") != std::string::npos) return true;
  }
  return false;
}

// A session bus with no accessibility bus on it is not a bus whose setting is off: a GTK program
// open there joins nothing, so nothing is read and no setting can be read. Once the bus's
// launcher runs, the same probe finds it answering with the setting off, and a GTK program
// opened then is read; once it is gone, the probe finds no bus again.
TEST(LinuxPermissionProbeIntegration, ASessionWithoutAnAccessibilityBusIsToldApartFromOneWhoseSettingIsOff) {
  testing::XvfbServer x;
  testing::PrivateSessionBus bus;
  const auto probe = probeWith({x.display(), bus.address(), {}, 5000, std::nullopt});
  testing::ChildProcess::Environment environment = bus.serviceEnvironment();
  environment["DISPLAY"] = x.display();
  const auto zenity = [&](const std::string& title) {
    return std::make_unique<testing::ChildProcess>(testing::ChildProcess::Options{
        .arguments = {"zenity", "--info", "--title=" + title, "--text=kept in view"}, .environment = environment});
  };

  auto before = zenity("opened without a bus");
  ASSERT_TRUE(testing::waitForCondition([&] { return windowShows(x.display(), "opened without a bus", environment); }, 30s, 200ms))
      << "the GTK window never showed";
  EXPECT_EQ(probe.accessibilityBusAnswers(), false);
  EXPECT_EQ(probe.accessibilitySettingOn(), std::nullopt);
  EXPECT_EQ(probe.accessibility(), PermissionState::denied);
  EXPECT_EQ(probe.accessiblePrograms(), std::vector<std::string>{});

  {
    testing::PrivateAccessibilityBus accessibility(bus, x.display());
    EXPECT_EQ(probe.accessibilityBusAnswers(), true);
    EXPECT_EQ(probe.accessibilitySettingOn(), false);
    auto after = zenity("opened with the bus");
    EXPECT_TRUE(testing::waitForCondition([&] { return probe.accessibility() == PermissionState::granted; }, 30s, 200ms))
        << "a GTK program opened with the bus there is read with the setting off";
    EXPECT_EQ(probe.accessibilityBusAnswers(), true);
  }
  EXPECT_TRUE(testing::waitForCondition([&] { return probe.accessibilityBusAnswers() == false; }, 30s, 200ms))
      << "the launcher is gone";
  EXPECT_EQ(probe.accessibilitySettingOn(), std::nullopt);
  EXPECT_EQ(probe.accessibility(), PermissionState::denied);
}

TEST(LinuxPermissionProbeIntegration, MicrophoneNeedsADefaultInputSourceAndASoundServerThatAnswers) {
  testing::TemporaryDirectory folder;
  const fs::path socket = folder / "native";
  const std::map<std::string, std::string> environment{
      {"HOME", folder.path().string()},
      {"XDG_RUNTIME_DIR", folder.path().string()},
      {"XDG_CONFIG_HOME", (folder / "config").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()},
      {"PULSE_SERVER", "unix:" + socket.string()},
  };
  const auto startPulse = [&](const std::string& log) {
    return std::make_unique<ServerProcess>(ServerProcess::Options{
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no", "-L",
         "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"},
        environment,
        (folder / log).string()});
  };
  auto pulse = startPulse("pulse.log");
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, 10s)) << "pulseaudio did not start";

  const auto probe = probeWith({{}, {}, "unix:" + socket.string(), 5000, std::nullopt});
  EXPECT_EQ(probe.microphone(), PermissionState::denied);  // no source at all

  ASSERT_EQ(testing::runProgram({"pactl", "load-module", "module-null-sink", "sink_name=speakers"}, environment), 0);
  EXPECT_EQ(probe.microphone(), PermissionState::denied);  // only the monitor of an output

  ASSERT_EQ(testing::runProgram({"pactl", "load-module", "module-null-source", "source_name=microphone"}, environment),
            0);
  ASSERT_EQ(testing::runProgram({"pactl", "set-default-source", "microphone"}, environment), 0);
  EXPECT_EQ(probe.microphone(), PermissionState::granted);

  pulse->stop();
  // Gone, and never spawned again: no sound server to ask is not a server without a microphone.
  EXPECT_EQ(probe.microphone(), PermissionState::unknown);
  EXPECT_FALSE(fs::exists(socket) && testing::runProgram({"pactl", "info"}, environment) == 0);

  // The probe keeps its connection between questions; a server that comes back (restarted by
  // the session) is found again, and so is one restarted between two questions.
  for (const std::string log : {"pulse-again.log", "pulse-third.log"}) {
    pulse.reset();
    std::error_code ignored;
    fs::remove(socket, ignored);
    pulse = startPulse(log);
    ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, 10s)) << "pulseaudio did not start again";
    ASSERT_EQ(testing::runProgram({"pactl", "load-module", "module-null-source", "source_name=microphone"}, environment),
              0);
    ASSERT_EQ(testing::runProgram({"pactl", "set-default-source", "microphone"}, environment), 0);
    EXPECT_EQ(probe.microphone(), PermissionState::granted) << log;
  }
}

}  // namespace
}  // namespace orlume
