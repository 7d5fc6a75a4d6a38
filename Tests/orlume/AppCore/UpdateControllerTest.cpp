#include "orlume/AppCore/UpdateController.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TemporaryDirectory.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UpdateMarkerTest, MarkerRestartsTheDaemonOnceAndIsGone) {
  testing::TemporaryDirectory folder;
  const struct {
    std::string bytes;
    std::string version;
  } cases[] = {
      {"1.4.2", "1.4.2"},
      {"", "updated"},
      // Bytes that are not UTF-8 are replaced, never passed into the log as they are.
      {"2.0\xff", "2.0\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const fs::path url = folder.path() / "state" / UpdateMarker::fileName;
    const UpdateMarker marker(url);
    marker.write(c.bytes);
    int kicks = 0;
    EXPECT_EQ(marker.restartDaemonAfterUpdateIfNeeded([&] { return ++kicks > 0; }), c.version);
    EXPECT_EQ(kicks, 1);
    EXPECT_FALSE(fs::exists(url));
    EXPECT_EQ(marker.restartDaemonAfterUpdateIfNeeded([&] { return ++kicks > 0; }), std::nullopt);
    EXPECT_EQ(kicks, 1);
  }
}

TEST(UpdateMarkerTest, WritingCreatesTheStateFolderAndReplacesAnEarlierMarker) {
  testing::TemporaryDirectory folder;
  const fs::path url = folder.path() / "deep" / "state" / UpdateMarker::fileName;
  const UpdateMarker marker(url);
  marker.write("1.0.0-long-version");
  marker.write("1.1");
  EXPECT_EQ(contents(url), "1.1");
}

TEST(UpdateMarkerTest, AFailedRestartStillRemovesTheMarker) {
  testing::TemporaryDirectory folder;
  const UpdateMarker marker(folder.path() / UpdateMarker::fileName);
  marker.write("3.0");
  EXPECT_EQ(marker.restartDaemonAfterUpdateIfNeeded([]() -> bool { throw std::runtime_error("no bus"); }), "3.0");
  EXPECT_FALSE(fs::exists(folder.path() / UpdateMarker::fileName));
}

TEST(UpdateMarkerTest, WithoutAPlaceNothingIsWrittenOrFound) {
  const UpdateMarker marker(std::nullopt);
  marker.write("1.0");
  bool kicked = false;
  EXPECT_EQ(marker.restartDaemonAfterUpdateIfNeeded([&] { return kicked = true; }), std::nullopt);
  EXPECT_FALSE(kicked);
  const XdgDirectories nowhere([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_EQ(UpdateMarker::defaultURL(nowhere), std::nullopt);
}

TEST(UpdateMarkerTest, DefaultPlaceIsTheStateFolderBesideTheDatabase) {
  const XdgDirectories directories([](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return "/home/u/.local/share";
    if (name == "HOME") return "/home/u";
    return std::nullopt;
  });
  EXPECT_EQ(UpdateMarker::defaultURL(directories), fs::path("/home/u/.local/share/cc.zunt.orlume/state/.update-pending"));
}

TEST(UpdateControllerTest, PackageManagedSystemHasNoBundledUpdater) {
  testing::TemporaryDirectory folder;
  const UpdateController controller(makeSystemUpdater(), UpdateMarker(folder.path() / UpdateMarker::fileName));
  EXPECT_FALSE(controller.isBundled());
  EXPECT_EQ(controller.updater(), nullptr);
  EXPECT_EQ(controller.unavailableReason(), "updates come from the system's package manager");
  EXPECT_EQ(UpdateController::currentVersion(), "—");
  // The hand-over still works for an update installed by other means.
  controller.willInstallUpdate("1.4.2");
  EXPECT_EQ(contents(folder.path() / UpdateMarker::fileName), "1.4.2");
  EXPECT_EQ(UpdateController::appliedUpdateLine("1.4.2"),
            "Orlume: applied update 1.4.2 — restarted daemon onto the new binary (#203)");
}

}  // namespace
}  // namespace orlume::app
