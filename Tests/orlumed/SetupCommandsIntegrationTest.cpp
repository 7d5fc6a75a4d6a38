// The setup and key commands as the user runs them: the orlumed program itself against a
// gnome-keyring on a private session bus and a virtual X display, both started and stopped here.
// Nothing of the machine's own session (keyring, display, sound server) is used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

struct ProgramRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
};

ProgramRun runOrlumed(const std::vector<std::string>& arguments, const ChildProcess::Environment& environment) {
  const fs::path program = fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess child({.arguments = argv, .environment = environment, .pipeStandardOutput = true});
  ProgramRun run;
  while (const auto line = child.readLine(std::chrono::seconds(60))) run.lines.push_back(*line);
  run.status = child.wait();
  return run;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KeyCommandsIntegration : public ::testing::Test {
 protected:
  KeyCommandsIntegration() : keyring_(bus_), environment_(bus_.serviceEnvironment()) {
    environment_["XDG_STATE_HOME"] = (bus_.folder() / "home" / ".local" / "state").string();
    database_ = fs::path(environment_["XDG_DATA_HOME"]) / "cc.zunt.orlume" / "orlume.sqlite";
  }

  ProgramRun orlumed(const std::vector<std::string>& arguments) { return runOrlumed(arguments, environment_); }

  testing::PrivateSessionBus bus_;
  testing::PrivateKeyring keyring_;
  ChildProcess::Environment environment_;
  fs::path database_;
};

TEST_F(KeyCommandsIntegration, ALostKeyIsReportedThenAKeyIsMadeOnceAndPersists) {
  // An encrypted database whose key this keyring never held.
  fs::create_directories(database_.parent_path());
  OrlumeStore::openWriter(database_, SymmetricKey::random());
  ProgramRun lost = orlumed({"key-status"});
  EXPECT_EQ(lost.status, 1);
  ASSERT_EQ(lost.lines.size(), 1u);
  EXPECT_TRUE(lost.lines[0].starts_with("key-status: FAILED \u2014 master key missing: ")) << lost.lines[0];
  EXPECT_EQ(orlumed({"key-status"}).status, 1);  // still missing: the first run made no key

  fs::remove(database_);
  const ProgramRun first = orlumed({"key-status"});
  EXPECT_EQ(first.status, 0);
  ASSERT_EQ(first.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(first.lines[0],
                               std::regex("key-status: master key present in Secret Service keyring \u2713  "
                                          "\\(fingerprint [0-9a-f]{12}\u2026, never the key itself\\)")))
      << first.lines[0];
  EXPECT_EQ(first.lines[1], "            run again \u2014 the fingerprint must match (key persists across runs).");
  EXPECT_EQ(orlumed({"key-status"}).lines, first.lines);

  // The keyring's key now exists, but it does not open a database sealed under another one.
  OrlumeStore::openWriter(database_, SymmetricKey::random());
  const ProgramRun wrong = orlumed({"key-status"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.lines, std::vector<std::string>{"key-status: FAILED \u2014 the master key in the keyring does not "
                                                  "open " + database_.string() +
                                                  ": it was encrypted under another key, or it is not an Orlume "
                                                  "database; it was left as it was"});
}

TEST_F(KeyCommandsIntegration, EncryptsTheDatabaseAndDecryptsMediaWithTheKeyringsKey) {
  fs::create_directories(database_.parent_path());
  OrlumeStore::openWriter(database_, std::nullopt);
  const ProgramRun encrypted = orlumed({"encrypt-db"});
  EXPECT_EQ(encrypted.status, 0);
  ASSERT_EQ(encrypted.lines.size(), 3u);
  EXPECT_EQ(encrypted.lines[2],
            "encrypt-db: \u2713 encrypted at rest, opens with the Secret Service keyring key (0 moments intact)");
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(database_));
  EXPECT_EQ(orlumed({"encrypt-db"}).lines, std::vector<std::string>{"encrypt-db: already encrypted \u2713"});

  // Media sealed with the same keyring's key, as the daemon seals it.
  bus_.becomeSessionBusOfThisProcess();
  const auto key = makeProductKeyStore()->load();
  ASSERT_TRUE(key.has_value());
  const fs::path media = bus_.folder() / "segment.caf";
  const std::string content(3000, 'a');
  std::ofstream(media, std::ios::binary) << content;
  MediaVault(*key, bus_.folder() / "vault-tmp").encrypt(media);
  const fs::path output = bus_.folder() / "readable.caf";
  ::umask(022);  // a session's usual mask: the readable copy must still be the user's alone
  const ProgramRun decrypted = orlumed({"decrypt-media", media.string() + ".enc", output.string()});
  EXPECT_EQ(decrypted.status, 0);
  EXPECT_EQ(decrypted.lines, std::vector<std::string>{"decrypted \u2192 " + output.string()});
  EXPECT_EQ(readFile(output), content);
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The grants as the real probe reads them: a readable display, no accessibility bus, no sound
// server, then a sound server with no input (only the monitor of an output).
TEST(SetupCommandsIntegration, PreflightAndReadinessReadTheSession) {
  testing::PrivateSessionBus bus;
  testing::XvfbServer x({.screen = "640x480x24", .windowManager = false});
  ChildProcess::Environment environment = bus.serviceEnvironment();
  environment["PULSE_SERVER"] = "unix:" + (bus.folder() / "no-sound-server").string();

  const ProgramRun blind = runOrlumed({"preflight"}, environment);
  EXPECT_EQ(blind.status, 1);
  const std::string accessibilityOff =
      "  \u26A0 accessibility: off \u2014 no program you work in is read over it (optional on X11: window titles "
      "come from the X server and the words on screen from text recognition)";
  EXPECT_EQ(blind.lines,
            (std::vector<std::string>{
                "permissions:", "  \u26A0 screen (X display): cannot be read", accessibilityOff,
                "  \u26A0 microphone: the sound server cannot be reached \u2014 no sound is recorded",
                "preflight: NOT ready for capture",
                "  screen: the X server cannot be read from here \u2014 run where DISPLAY (and XAUTHORITY) reach this "
                "X11 session's X server; for the service: systemctl --user import-environment DISPLAY XAUTHORITY"}));

  // On X11 capture goes on without the accessibility bus and without a microphone: only the
  // screen counts. A sound server that answers with no input is no microphone, not one out of
  // reach: what the computer plays is still recorded.
  environment["DISPLAY"] = x.display();
  testing::PrivateSoundServer sound;
  environment["PULSE_SERVER"] = sound.address();
  const ProgramRun seeing = runOrlumed({"preflight"}, environment);
  EXPECT_EQ(seeing.status, 0);
  EXPECT_EQ(seeing.lines,
            (std::vector<std::string>{"permissions:", "  \u2713 screen (X display): readable", accessibilityOff,
                                      "  \u26A0 microphone: no microphone \u2014 the sound server offers no input "
                                      "(optional: system sound is still recorded)",
                                      "preflight: ready for screen capture"}));

  const fs::path database = bus.folder() / "elsewhere" / "db.sqlite";
  const ProgramRun readiness = runOrlumed({"readiness", database.string()}, environment);
  EXPECT_EQ(readiness.status, 1);
  ASSERT_FALSE(readiness.lines.empty());
  EXPECT_EQ(readiness.lines[0], "readiness: NOT READY \u26A0");
  for (const std::string& line : readiness.lines) {  // not ready for its models, not for the optional grants
    EXPECT_FALSE(line.starts_with("    \u2022 microphone") || line.starts_with("    \u2022 accessibility")) << line;
  }
  EXPECT_FALSE(fs::exists(database.parent_path()));
}

// On a Wayland desktop (sway, with its portal) nothing in the desktop's settings grants the
// screen: it is shared through the share dialog that the capture service opens, and preflight
// says so, in words, and that the service does not run.
TEST(SetupCommandsIntegration, PreflightOnWaylandPointsAtTheShareDialog) {
  if (!testing::WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  testing::WaylandSession session;
  const fs::path program = fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";
  ChildProcess child({.arguments = session.asSessionUser({program.string(), "preflight"}),
                      .environment = session.environment(),
                      .pipeStandardOutput = true});
  std::vector<std::string> lines;
  while (const auto line = child.readLine(std::chrono::seconds(60))) lines.push_back(*line);
  EXPECT_EQ(child.wait(), 1);
  const auto said = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  std::string printed;
  for (const std::string& line : lines) printed += line + "\n";
  EXPECT_TRUE(said("preflight: NOT ready for capture")) << printed;
  EXPECT_TRUE(said("  screen: on Wayland the screen is shared only through the desktop's share dialog (the "
                   "screen-cast portal), which the capture service opens \u2014 the service is not running: start it "
                   "(systemctl --user start cc.zunt.orlume.daemon.service)"))
      << printed;
  // sway names the windows itself: the accessibility bus off misses no program's name there.
  const auto accessibility = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.find(" accessibility: ") != std::string::npos; });
  ASSERT_NE(accessibility, lines.end()) << printed;
  if (accessibility->find("granted") == std::string::npos) {
    EXPECT_TRUE(accessibility->ends_with(
        " (optional on sway: window titles come from sway and the words on screen from text recognition)"))
        << printed;
  }
  EXPECT_EQ(printed.find("is not known"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("notDetermined"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("X server"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Screen Recording"), std::string::npos) << printed;
}

// The daemon's first words on the grants, on sway: with the accessibility bus off, sway names the
// windows, as the X server does on X11, and the line says so, never that the program is unknown.
TEST(SetupCommandsIntegration, TheDaemonSaysOnSwayThatSwayNamesTheWindows) {
  if (!testing::WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  testing::WaylandSession session;
  const fs::path program = fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";
  const ChildProcess::Environment environment = session.environment();
  // The daemon writes its lines to its log, in the session's state folder.
  const fs::path logFile = fs::path(environment.at("XDG_STATE_HOME")) / "cc.zunt.orlume" / "orlume-daemon.log";
  ChildProcess daemon({.arguments = session.asSessionUser({program.string()}), .environment = environment});
  std::optional<std::string> permissions;
  std::string printed;
  testing::waitForCondition(
      [&] {
        std::ifstream in(logFile);
        printed.clear();
        for (std::string line; std::getline(in, line);) {
          printed += line + "\n";
          if (line.find("permissions: ") != std::string::npos) permissions = line;
        }
        return permissions.has_value();
      },
      std::chrono::seconds(60));
  daemon.stop();
  ASSERT_TRUE(permissions.has_value()) << printed;
  if (permissions->find("accessibility: granted") == std::string::npos) {
    EXPECT_NE(permissions->find(
                  " (optional on sway: window titles come from sway and the words on screen from text recognition)"),
              std::string::npos)
        << *permissions;
  }
  EXPECT_EQ(permissions->find("is not known"), std::string::npos) << *permissions;
  EXPECT_EQ(permissions->find("X server"), std::string::npos) << *permissions;
}

}  // namespace
}  // namespace orlume
