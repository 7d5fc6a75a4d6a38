#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"
#include "Support/FakeServiceControl.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Status = DaemonLifecycle::Status;
using Recovery = DaemonLifecycle::Recovery;
using Arguments = std::vector<std::string>;

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class DaemonLifecycleTest : public ::testing::Test {
 protected:
  DaemonLifecycle lifecycle(std::filesystem::path daemon = "/opt/orlume/bin/orlumed") {
    const std::string config = (home / "config").string();
    XdgDirectories directories([config](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return config;
      return std::nullopt;
    });
    return DaemonLifecycle({manager, directories, std::move(daemon), "/opt/orlume/bin/orlume", nullptr});
  }

  testing::TemporaryDirectory home;
  std::shared_ptr<testing::FakeServiceControl> manager = std::make_shared<testing::FakeServiceControl>();
};

// Answers of `systemctl --user show`, as systemd 252 prints them.
TEST(DaemonLifecycleStatus, ReadsRecordedShowOutputs) {
  const std::vector<std::pair<std::string, Status>> cases{
      {"LoadState=not-found\nUnitFileState=\n", Status::notRegistered},
      {"LoadState=loaded\nUnitFileState=disabled\n", Status::notRegistered},
      {"LoadState=loaded\nUnitFileState=enabled\n", Status::enabled},
      {"LoadState=loaded\nUnitFileState=enabled-runtime\n", Status::enabled},
      {"LoadState=masked\nUnitFileState=masked\n", Status::requiresApproval},
      {"LoadState=bad-setting\nUnitFileState=disabled\n", Status::notFound},
      {"LoadState=error\nUnitFileState=\n", Status::notFound},
      {"LoadState=loaded\nUnitFileState=static\n", Status::unknown},
      {"LoadState=loaded\n", Status::unknown},
      {"", Status::unknown},
      {"Failed to connect to bus: No medium found\n", Status::unknown},
      // A full answer without --property: many keys, in the manager's own order.
      {"Type=simple\nRestart=always\nNotifyAccess=none\nRestartUSec=5s\nMainPID=4242\n"
       "ExecStart={ path=/opt/orlume/bin/orlumed ; argv[]=/opt/orlume/bin/orlumed ; ignore_errors=no ; "
       "start_time=[n/a] ; stop_time=[n/a] ; pid=0 ; code=(null) ; status=0/0 }\n"
       "Id=cc.zunt.orlume.daemon.service\nNames=cc.zunt.orlume.daemon.service\n"
       "Description=Orlume capture daemon\nLoadState=loaded\nActiveState=active\nSubState=running\n"
       "FragmentPath=/home/ada/.config/systemd/user/cc.zunt.orlume.daemon.service\n"
       "UnitFileState=enabled\nUnitFilePreset=enabled\n",
       Status::enabled},
      {"LoadState=loaded\r\nUnitFileState=disabled\r\n", Status::notRegistered},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(DaemonLifecycle::statusFromShowOutput(output), expected) << output;
  }
}

TEST_F(DaemonLifecycleTest, StatusAsksTheManagerAndTreatsAFailureAsUnknown) {
  manager->answer("show", testing::FakeServiceControl::success("LoadState=loaded\nUnitFileState=enabled\n"));
  EXPECT_EQ(lifecycle().status(), Status::enabled);
  EXPECT_EQ(manager->calls().front(),
            (Arguments{"show", "cc.zunt.orlume.daemon.service", "--property=LoadState", "--property=UnitFileState"}));

  manager->answer("show", testing::FakeServiceControl::failure(1, "Failed to connect to bus: No medium found\n"));
  EXPECT_EQ(lifecycle().status(), Status::unknown);
  ServiceCommandResult notStarted;
  manager->answer("show", notStarted);
  EXPECT_EQ(lifecycle().status(), Status::unknown);
  EXPECT_EQ(DaemonLifecycle({nullptr, XdgDirectories(), {}, {}, nullptr}).status(), Status::unknown);
}

TEST_F(DaemonLifecycleTest, RegisteringWritesTheUnitThenReloadsAndEnables) {
  lifecycle().registerAgent();
  const auto unit = home / "config/systemd/user/cc.zunt.orlume.daemon.service";
  EXPECT_EQ(lifecycle().unitFileURL(), unit);
  EXPECT_EQ(contents(unit),
            "[Unit]\nDescription=Orlume capture daemon\n\n"
            "[Service]\nType=simple\nExecStart=\"/opt/orlume/bin/orlumed\"\nRestart=always\nRestartSec=5\n\n"
            "[Install]\nWantedBy=default.target\n");
  EXPECT_EQ(manager->calls(),
            (std::vector<Arguments>{{"daemon-reload"}, {"enable", "--now", "cc.zunt.orlume.daemon.service"}}));
}

TEST_F(DaemonLifecycleTest, AFailedEnableIsThrownWithTheManagersMessage) {
  manager->answer("enable", testing::FakeServiceControl::failure(1, "Failed to enable unit: Access denied\n"));
  try {
    lifecycle().registerAgent();
    FAIL() << "registered";
  } catch (const DaemonLifecycleError& error) {
    EXPECT_EQ(error.code(), DaemonLifecycleError::Code::commandFailed);
    EXPECT_STREQ(error.what(),
                 "systemctl --user enable --now cc.zunt.orlume.daemon.service failed: exit status 1: "
                 "Failed to enable unit: Access denied");
  }
}

TEST_F(DaemonLifecycleTest, UnregisteringDisablesRemovesAndReloads) {
  lifecycle().registerAgent();
  lifecycle().unregisterAgent();
  EXPECT_FALSE(std::filesystem::exists(lifecycle().unitFileURL()));
  const auto calls = manager->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], (Arguments{"disable", "--now", "cc.zunt.orlume.daemon.service"}));
  EXPECT_EQ(calls[3], (Arguments{"daemon-reload"}));
}

TEST_F(DaemonLifecycleTest, RebootstrapIgnoresAFailedUnregisterButNotAFailedRegister) {
  manager->answer("disable", testing::FakeServiceControl::failure(1, "Unit file does not exist."));
  EXPECT_NO_THROW(lifecycle().rebootstrap());
  EXPECT_TRUE(std::filesystem::exists(lifecycle().unitFileURL()));
  EXPECT_EQ(manager->calls().back(), (Arguments{"enable", "--now", "cc.zunt.orlume.daemon.service"}));

  manager->answer("daemon-reload", testing::FakeServiceControl::failure(1, "Failed to reload daemon"));
  EXPECT_THROW(lifecycle().rebootstrap(), DaemonLifecycleError);
}

TEST_F(DaemonLifecycleTest, KickstartRestartsAndReportsTheOutcome) {
  EXPECT_TRUE(lifecycle().kickstart());
  EXPECT_EQ(manager->calls().back(), (Arguments{"restart", "cc.zunt.orlume.daemon.service"}));
  manager->answer("restart", testing::FakeServiceControl::failure(5, "Unit cc.zunt.orlume.daemon.service not loaded."));
  EXPECT_FALSE(lifecycle().kickstart());
  ServiceCommandResult timedOut;
  timedOut.started = true;
  timedOut.timedOut = true;
  manager->answer("restart", timedOut);
  EXPECT_FALSE(lifecycle().kickstart());
}

TEST(DaemonLifecycleUnit, QuotesTheProgramPathLiterally) {
  const std::string text = DaemonLifecycle::unitText("/opt/my apps/100%/$HOME/\"q\"\\orlumed");
  EXPECT_NE(text.find("ExecStart=\"/opt/my apps/100%%/$$HOME/\\\"q\\\"\\\\orlumed\"\n"), std::string::npos) << text;
}

TEST(DaemonLifecycleUnit, RefusesPathsThatCouldAddLines) {
  for (const char* path : {"orlumed", "bin/orlumed", "/opt/orlumed\nExecStartPre=/bin/rm -rf ~", "/opt/\torlumed"}) {
    try {
      DaemonLifecycle::unitText(path);
      FAIL() << path;
    } catch (const DaemonLifecycleError& error) {
      EXPECT_EQ(error.code(), DaemonLifecycleError::Code::invalidProgramPath);
    }
    EXPECT_THROW(DaemonLifecycle::autostartEntryText(path), DaemonLifecycleError);
  }
}

TEST_F(DaemonLifecycleTest, RegisteringWithABadPathWritesNothing) {
  EXPECT_THROW(lifecycle("orlumed").registerAgent(), DaemonLifecycleError);
  EXPECT_FALSE(std::filesystem::exists(home / "config/systemd"));
  EXPECT_TRUE(manager->calls().empty());
}

TEST_F(DaemonLifecycleTest, StartAtLoginIsAnAutostartEntry) {
  EXPECT_EQ(lifecycle().appAtLoginStatus(), Status::notRegistered);
  lifecycle().registerAppAtLogin();
  EXPECT_EQ(lifecycle().autostartEntryURL(), home / "config/autostart/cc.zunt.orlume.desktop");
  EXPECT_EQ(contents(lifecycle().autostartEntryURL()),
            "[Desktop Entry]\nType=Application\nName=Orlume\nExec=\"/opt/orlume/bin/orlume\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(lifecycle().appAtLoginStatus(), Status::enabled);
  lifecycle().unregisterAppAtLogin();
  EXPECT_EQ(lifecycle().appAtLoginStatus(), Status::notRegistered);
  EXPECT_NO_THROW(lifecycle().unregisterAppAtLogin());
}

TEST(DaemonLifecycleAutostart, EscapesTheExecValue) {
  const std::string text = DaemonLifecycle::autostartEntryText("/opt/a b/50%/$x`\\orlume");
  EXPECT_NE(text.find("Exec=\"/opt/a b/50%%/\\\\$x\\\\`\\\\\\\\orlume\"\n"), std::string::npos) << text;
}

TEST_F(DaemonLifecycleTest, CanManageOnlyAnInstalledDaemonProgram) {
  const auto program = home / "orlumed";
  EXPECT_FALSE(lifecycle(program).canManageLoginItems());  // absent
  std::ofstream(program) << "#!/bin/sh\n";
  EXPECT_FALSE(lifecycle(program).canManageLoginItems());  // not executable
  ::chmod(program.c_str(), 0755);
  EXPECT_TRUE(lifecycle(program).canManageLoginItems());
  EXPECT_FALSE(lifecycle(home.path()).canManageLoginItems());  // a folder
  EXPECT_FALSE(lifecycle("orlumed").canManageLoginItems());    // relative
}

TEST(DaemonLifecycleRecovery, FollowsTheDecisionTable) {
  for (const Status status : {Status::notRegistered, Status::enabled, Status::requiresApproval, Status::notFound,
                              Status::unknown}) {
    for (const bool alive : {false, true}) {
      EXPECT_EQ(DaemonLifecycle::recoveryAction(status, alive, false), Recovery::none);
    }
  }
  struct Case {
    Status status;
    bool alive;
    Recovery expected;
  };
  const std::vector<Case> cases{
      {Status::enabled, true, Recovery::none},
      {Status::enabled, false, Recovery::rebootstrap},
      {Status::requiresApproval, true, Recovery::awaitApproval},
      {Status::requiresApproval, false, Recovery::awaitApproval},
      {Status::notRegistered, false, Recovery::registerAgent},
      {Status::notFound, true, Recovery::registerAgent},
      {Status::unknown, true, Recovery::registerAgent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaemonLifecycle::recoveryAction(c.status, c.alive, true), c.expected)
        << toString(c.status) << " alive=" << c.alive;
  }
  EXPECT_EQ(toString(Recovery::registerAgent), "register");
  EXPECT_EQ(daemonLifecycleRecoveryFromString("awaitApproval"), Recovery::awaitApproval);
}

TEST(DaemonLifecycleStatus, RawValuesAreExact) {
  EXPECT_EQ(daemonLifecycleStatusFromString("enabled"), Status::enabled);
  EXPECT_EQ(daemonLifecycleStatusFromString("Enabled"), std::nullopt);
  EXPECT_EQ(nlohmann::json(Status::requiresApproval).dump(), "\"requiresApproval\"");
  EXPECT_THROW(nlohmann::json("ENABLED").get<Status>(), ValueCodingError);
}

}  // namespace
}  // namespace orlume
