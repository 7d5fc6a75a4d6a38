#include "orlume/AppCore/ServiceStarter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Support/DirectoriesFrom.hpp"
#include "Support/FakeServiceControl.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;
using app::ServiceStarter;

// What "Start the Service" does in each situation: start through the manager, or say what is
// missing and how to start the daemon by hand instead of a raw command error.
TEST(ServiceStarterTest, StartsThroughTheManagerOrSaysHowToStartByHand) {
  // "Restart the Service" (restart) says the same as "Start the Service" (start) where it fails.
  const struct {
    const char* name;
    bool restart;
    bool installed;
    bool managerAnswers;
    const char* unitState;  // UnitFileState of the answer to `show`
    bool restartFails;
    std::vector<std::string> commands;  // first words of the manager's commands after `show`
    std::string error;                  // empty: started
  } cases[] = {
      {"not registered", false, true, true, "disabled", false, {"daemon-reload", "enable"}, ""},
      {"registered", false, true, true, "enabled", false, {"restart"}, ""},
      {"restart refused", false, true, true, "enabled", true, {"restart"}, "the service manager did not restart"},
      {"no user manager", false, true, false, "", false, {}, "this session has no systemd user manager"},
      {"a build folder", false, false, true, "disabled", false, {}, "this copy of Orlume is not the installed one"},
      {"restart", true, true, true, "enabled", false, {"restart"}, ""},
      {"restart refused, restarting", true, true, true, "enabled", true, {"restart"},
       "the service manager did not restart"},
      {"no user manager, restarting", true, true, false, "", false, {}, "this session has no systemd user manager"},
      {"a build folder, restarting", true, false, true, "enabled", false, {}, "this copy of Orlume is not the installed one"},
  };
  for (const auto& c : cases) {
    TemporaryDirectory home;
    const fs::path daemon = home.path() / "bin" / "orlumed";
    if (c.installed) {
      fs::create_directories(daemon.parent_path());
      std::ofstream(daemon) << "#!/bin/true\n";
      fs::permissions(daemon, fs::perms::owner_all);
    }
    auto control = std::make_shared<FakeServiceControl>();
    control->answer("show", c.managerAnswers ? FakeServiceControl::success(std::string("LoadState=loaded\nUnitFileState=") +
                                                                             c.unitState + "\n")
                                             : FakeServiceControl::failure(1, "Failed to connect to bus: No medium found"));
    if (c.restartFails) control->answer("restart", FakeServiceControl::failure(1, "Job failed"));
    const DaemonLifecycle lifecycle(DaemonLifecycle::Setup{
        .serviceControl = control,
        .directories = directoriesFrom({{"HOME", home.path().string()}}),
        .daemonProgram = c.installed ? daemon : fs::path(),
        .appProgram = home.path() / "bin" / "orlume",
        .unitStatusReader = nullptr});

    std::string error;
    try {
      if (c.restart) {
        ServiceStarter::restart(lifecycle, daemon);
      } else {
        ServiceStarter::start(lifecycle, daemon);
      }
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    std::vector<std::string> commands;
    for (const auto& call : control->calls()) {
      if (!call.empty() && call.front() != "show") commands.push_back(call.front());
    }
    EXPECT_EQ(commands, c.commands) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    }
    if (!c.installed || !c.managerAnswers) {
      EXPECT_NE(error.find("Start the daemon by hand: run \u201C" + daemon.string() + "\u201D"), std::string::npos)
          << c.name << ": " << error;
    }
  }
}

}  // namespace
}  // namespace orlume::testing
