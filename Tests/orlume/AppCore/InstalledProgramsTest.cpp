#include "orlume/AppCore/InstalledPrograms.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;
using app::InstalledPrograms;

// Only the installed copy may register the user's unit; a build folder never does.
TEST(InstalledProgramsTest, OnlyAProgramInTheInstallFolderCountsAsInstalled) {
  TemporaryDirectory root;
  const fs::path bin = root.path() / "usr" / "bin";
  const fs::path build = root.path() / "src" / "build" / "bin";
  fs::create_directories(bin);
  fs::create_directories(build);
  fs::create_directory_symlink(root.path() / "usr" / "bin", root.path() / "bin");  // a merged /bin

  const struct {
    const char* name;
    fs::path program;
    fs::path folder;
    bool installed;
  } cases[] = {
      {"installed", bin / "orlume", bin, true},
      {"folder written with a trailing slash", bin / "orlume", fs::path(bin.string() + "/"), true},
      {"run through a linked folder", root.path() / "bin" / "orlume", bin, true},
      {"build folder", build / "orlume", bin, false},
      {"below the install folder", bin / "sub" / "orlume", bin, false},
      {"unknown running program", fs::path(), bin, false},
  };
  for (const auto& c : cases) EXPECT_EQ(InstalledPrograms::isInstalled(c.program, c.folder), c.installed) << c.name;
}

TEST(InstalledProgramsTest, ABuildFolderRunRegistersNothing) {
  // The tests themselves run from the build folder.
  ASSERT_FALSE(InstalledPrograms::runsInstalled());
  EXPECT_FALSE(InstalledPrograms::systemLifecycle()->canManageLoginItems());
}

}  // namespace
}  // namespace orlume::testing
