// The status model's outside world on a real desktop: monitors counted on an X server the test
// starts, the pause and drain flags as files in a private data folder, and a reader that
// refuses a database that is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;

TEST(TrustSystemServicesIntegrationTest, CountsMonitorsAndKeepsTheFlagsAsFiles) {
  XvfbServer x;
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", x.display().c_str(), 1);

  TemporaryDirectory folder;
  const std::map<std::string, std::string> env{{"HOME", folder.path().string()},
                                               {"XDG_DATA_HOME", (folder / "data").string()}};
  const XdgDirectories directories([env](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(std::string(name));
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  });
  const app::TrustServices services = app::systemTrustServices({}, {}, directories);

  EXPECT_EQ(services.activeDisplays(), 1);
  EXPECT_FALSE(services.isPaused());
  services.setPaused(true);
  EXPECT_TRUE(services.isPaused());
  EXPECT_TRUE(fs::exists(ControlChannel::pauseFlagURL(directories)));
  services.setDraining(true);
  services.setDraining(false);
  EXPECT_FALSE(services.isDraining());
  EXPECT_FALSE(services.readReadiness().has_value());
  EXPECT_ANY_THROW(services.openReader()) << "no database yet";

  ::setenv("DISPLAY", ":not-a-display", 1);
  EXPECT_EQ(services.activeDisplays(), 0) << "no X server: nothing counted, nothing thrown";
  if (before) ::setenv("DISPLAY", saved.c_str(), 1);
  else ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace orlume::testing
