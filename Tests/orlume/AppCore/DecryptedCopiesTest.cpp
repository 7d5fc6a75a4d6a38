#include "orlume/AppCore/DecryptedCopies.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeAged(const fs::path& file, std::chrono::system_clock::time_point when) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "plaintext";
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// At start the app clears what an earlier app left in its own folder and in the former
// persistent folder, and leaves the daemon's copies, its own newer ones and other files alone.
TEST(DecryptedCopiesTest, TheStartSweepTakesOnlyEarlierCopiesOfTheApp) {
  testing::TemporaryDirectory dir;
  fs::create_directories(dir / "tmp");
  const XdgDirectories directories = testing::directoriesFrom({{"HOME", (dir / "home").string()},
                                                               {"TMPDIR", (dir / "tmp").string()}});
  const fs::path app = DecryptedCopies::folder(directories);
  const fs::path daemon = MediaVault::temporaryDirectoryFor(directories);
  const fs::path former = MediaVault::formerTemporaryDirectoryFor(directories);
  ASSERT_EQ(app.parent_path(), daemon);
  ASSERT_EQ(daemon.parent_path(), dir / "tmp");

  const auto start = std::chrono::system_clock::now();
  writeAged(app / "orlume-dec-EARLIER.m4a", start - 1h);
  writeAged(app / "orlume-dec-CURRENT.m4a", start + 1s);
  writeAged(app / "notes.txt", start - 1h);
  writeAged(daemon / "orlume-dec-DAEMON.caf", start - 1h);
  writeAged(former / "orlume-dec-FORMER.mov", start - 1h);

  EXPECT_EQ(DecryptedCopies::sweepLeftovers(directories, start), 2u);
  EXPECT_FALSE(fs::exists(app / "orlume-dec-EARLIER.m4a"));
  EXPECT_FALSE(fs::exists(former / "orlume-dec-FORMER.mov"));
  EXPECT_TRUE(fs::exists(app / "orlume-dec-CURRENT.m4a"));
  EXPECT_TRUE(fs::exists(app / "notes.txt"));
  EXPECT_TRUE(fs::exists(daemon / "orlume-dec-DAEMON.caf"));
}

}  // namespace
}  // namespace orlume::app
