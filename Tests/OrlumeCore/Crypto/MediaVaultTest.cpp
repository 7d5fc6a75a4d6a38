#include "OrlumeCore/Crypto/MediaVault.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

SymmetricKey countingKey(uint8_t start) {
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return SymmetricKey(bytes);
}

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

mode_t permissionsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

XdgDirectories environmentOf(std::map<std::string, std::string> variables) {
  return XdgDirectories([variables](std::string_view name) -> std::optional<std::string> {
    if (const auto found = variables.find(std::string(name)); found != variables.end()) return found->second;
    return std::nullopt;
  });
}

class MediaVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(media);
    fs::create_directories(dir / "runtime");
    temporary = MediaVault::temporaryDirectoryFor(environmentOf({{"XDG_RUNTIME_DIR", (dir / "runtime").string()}}));
  }

  fs::path sealedSegment(std::string_view content, const std::string& name = "1700000000.caf") {
    writeFile(media / name, content);
    return vault().encrypt(media / name);
  }

  MediaVault vault() const { return MediaVault(countingKey(1), temporary); }

  TemporaryDirectory dir;
  fs::path media = dir / "audio";
  fs::path temporary;
};

TEST_F(MediaVaultTest, EncryptReplacesThePlaintextWithAPrivateSealedTwin) {
  writeFile(media / "a.caf", "sound");
  const fs::path sealed = vault().encrypt(media / "a.caf");
  EXPECT_EQ(sealed, media / "a.caf.enc");
  EXPECT_EQ(namesIn(media), std::vector<std::string>{"a.caf.enc"});
  EXPECT_EQ(permissionsOf(sealed), 0600u);
  EXPECT_EQ(fs::file_size(sealed), 5u + 28u);
  EXPECT_EQ(MediaCrypto::decryptToData(sealed, vault().key()), bytesOf("sound"));
  EXPECT_EQ(vault().key(), MediaCrypto::mediaKey(countingKey(1)));

  writeFile(media / "empty.caf", "");
  EXPECT_EQ(fs::file_size(vault().encrypt(media / "empty.caf")), 28u);
}

TEST_F(MediaVaultTest, EncryptOfAMissingFileThrowsAndCreatesNothing) {
  EXPECT_THROW(vault().encrypt(media / "missing.caf"), fs::filesystem_error);
  EXPECT_TRUE(namesIn(media).empty());
}

TEST_F(MediaVaultTest, OpenReadableGivesAPrivateTemporaryCopyThatCleanupDeletes) {
  const fs::path sealed = sealedSegment("recorded words");
  for (const fs::path& location : {media / "1700000000.caf", sealed}) {
    SCOPED_TRACE(location);
    auto readable = vault().openReadable(location);
    EXPECT_EQ(readable.url.parent_path(), temporary);
    EXPECT_TRUE(std::regex_match(readable.url.filename().string(),
                                 std::regex("orlume-dec-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.caf")))
        << readable.url;
    EXPECT_EQ(AtomicFile::read(readable.url), bytesOf("recorded words"));
    EXPECT_EQ(permissionsOf(readable.url), 0600u);
    readable.cleanup();
    EXPECT_FALSE(fs::exists(readable.url));
  }
  EXPECT_TRUE(fs::exists(sealed));
}

TEST_F(MediaVaultTest, TemporaryFilesAreNewPrivateAndSwept) {
  const fs::path first = vault().createTemporaryFile(".mov");
  const fs::path second = vault().createTemporaryFile(".mov");
  EXPECT_NE(first, second);
  for (const fs::path& file : {first, second}) {
    EXPECT_EQ(file.parent_path(), temporary);
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("orlume-dec-[0-9A-F-]{36}\\.mov"))) << file;
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(permissionsOf(file), 0600u);
  }
  // Left behind by a process that died before its cleanup: the start-up sweep takes it.
  EXPECT_EQ(MediaVault::sweepTemporaryFiles(temporary), 2u);
}

TEST_F(MediaVaultTest, TwoReadersOfOneFileGetSeparateCopies) {
  const fs::path sealed = sealedSegment("shared");
  auto first = vault().openReadable(sealed);
  auto second = vault().openReadable(sealed);
  EXPECT_NE(first.url, second.url);
  first.cleanup();
  EXPECT_EQ(AtomicFile::read(second.url), bytesOf("shared"));
  second.cleanup();
  EXPECT_TRUE(namesIn(temporary).empty());
}

TEST_F(MediaVaultTest, CopyOfAFileWithoutExtensionHasNoExtension) {
  const fs::path sealed = sealedSegment("chunk", "chunk-without-extension");
  auto readable = vault().openReadable(sealed);
  EXPECT_EQ(readable.url.extension(), "");
  EXPECT_TRUE(readable.url.filename().string().starts_with("orlume-dec-"));
  readable.cleanup();
}

TEST_F(MediaVaultTest, WithoutASealedFileThePlaintextPathIsUsedAsItIs) {
  writeFile(media / "plain.caf", "plain");
  const std::vector<std::pair<fs::path, fs::path>> cases = {
      {media / "plain.caf", media / "plain.caf"},
      {media / "plain.caf.enc", media / "plain.caf"},    // sealed path given, sealed file absent
      {media / "gone.caf.enc", media / "gone.caf"},      // neither exists: not checked
  };
  for (const auto& [location, expected] : cases) {
    SCOPED_TRACE(location);
    auto readable = vault().openReadable(location);
    EXPECT_EQ(readable.url, expected);
    readable.cleanup();
    EXPECT_EQ(vault().withDecryptedFile(location, [](const fs::path& path) { return path; }), expected);
  }
  EXPECT_TRUE(fs::exists(media / "plain.caf"));  // cleanup of a plaintext deletes nothing
  EXPECT_TRUE(namesIn(temporary).empty());
}

TEST_F(MediaVaultTest, AlteredSealedFileOrWrongKeyFailsAndLeavesNoTemporaryFile) {
  const fs::path sealed = sealedSegment("private conversation");
  auto bytes = AtomicFile::read(sealed);
  bytes[14] ^= 0x40;
  const fs::path altered = media / "altered.caf.enc";
  AtomicFile::write(altered, bytes);
  const MediaVault wrongKey(countingKey(2), temporary);

  EXPECT_THROW(vault().openReadable(altered), MediaCryptoError);
  EXPECT_THROW(wrongKey.openReadable(sealed), MediaCryptoError);
  EXPECT_THROW(vault().withDecryptedFile(altered, [](const fs::path&) { return 0; }), MediaCryptoError);
  EXPECT_TRUE(namesIn(temporary).empty());
}

TEST_F(MediaVaultTest, WithDecryptedFileRemovesTheCopyWhateverTheBodyDoes) {
  const fs::path sealed = sealedSegment("words");
  fs::path seen;
  const auto length = vault().withDecryptedFile(sealed, [&](const fs::path& path) {
    seen = path;
    EXPECT_EQ(permissionsOf(path), 0600u);
    return AtomicFile::read(path).size();
  });
  EXPECT_EQ(length, 5u);
  EXPECT_TRUE(seen.filename().string().starts_with("orlume-dec-"));
  EXPECT_FALSE(fs::exists(seen));

  struct BodyFailed {};
  EXPECT_THROW(vault().withDecryptedFile(sealed, [&](const fs::path& path) -> int {
    seen = path;
    throw BodyFailed{};
  }),
               BodyFailed);
  EXPECT_FALSE(fs::exists(seen));
  EXPECT_TRUE(namesIn(temporary).empty());
}

TEST(MediaVaultTemporaryDirectory, IsPrivateAndWithoutARuntimeFolderLivesInTheTemporaryFolder) {
  TemporaryDirectory dir;
  const fs::path runtime = MediaVault::temporaryDirectoryFor(environmentOf({{"XDG_RUNTIME_DIR", dir.path().string()}}));
  EXPECT_EQ(runtime, dir / "orlume");
  EXPECT_EQ(permissionsOf(runtime), 0700u);
  const fs::path app = MediaVault::appTemporaryDirectoryFor(environmentOf({{"XDG_RUNTIME_DIR", dir.path().string()}}));
  EXPECT_EQ(app, dir / "orlume" / "app");
  EXPECT_EQ(permissionsOf(app), 0700u);

  // Never a folder that outlives the session: the system's temporary folder, one per user.
  fs::create_directories(dir / "tmp");
  const auto withoutRuntime = environmentOf({{"HOME", (dir / "home").string()}, {"TMPDIR", (dir / "tmp").string()}});
  const fs::path fallback = MediaVault::temporaryDirectoryFor(withoutRuntime);
  EXPECT_EQ(fallback, dir / "tmp" / ("orlume-" + std::to_string(::geteuid())));
  EXPECT_EQ(permissionsOf(fallback), 0700u);
  EXPECT_EQ(MediaVault::appTemporaryDirectoryFor(withoutRuntime), fallback / "app");
  EXPECT_FALSE(fs::exists(dir / "home"));
  EXPECT_EQ(MediaVault::formerTemporaryDirectoryFor(withoutRuntime),
            dir / "home" / ".local/share" / "cc.zunt.orlume" / "tmp");

  // A folder left too open is tightened.
  ::chmod(runtime.c_str(), 0755);
  MediaVault::temporaryDirectoryFor(environmentOf({{"XDG_RUNTIME_DIR", dir.path().string()}}));
  EXPECT_EQ(permissionsOf(runtime), 0700u);
}

TEST(MediaVaultTemporaryDirectory, RefusesALinkOrFileInItsPlace) {
  TemporaryDirectory dir;
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "linked");
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked" / "orlume");
  fs::create_directories(dir / "filed");
  writeFile(dir / "filed" / "orlume", "");
  for (const char* runtime : {"linked", "filed"}) {
    SCOPED_TRACE(runtime);
    EXPECT_THROW(MediaVault::temporaryDirectoryFor(environmentOf({{"XDG_RUNTIME_DIR", (dir / runtime).string()}})),
                 fs::filesystem_error);
  }
  EXPECT_EQ(permissionsOf(dir / "elsewhere"), permissionsOf(dir / "linked"));  // never chmod'ed through the link
}

TEST(MediaVaultSweep, RemovesLeftoverCopiesOnly) {
  TemporaryDirectory dir;
  writeFile(dir / "orlume-dec-0F2A-leftover.caf", "x");
  writeFile(dir / "orlume-dec-ABCD", "x");
  writeFile(dir / "keep.caf", "x");
  fs::create_directories(dir / "target");
  writeFile(dir / "target" / "precious", "x");
  fs::create_directory_symlink(dir / "target", dir / "orlume-dec-link");
  fs::create_directories(dir / "orlume-dec-folder");

  EXPECT_EQ(MediaVault::sweepTemporaryFiles(dir.path()), 3u);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"keep.caf", "orlume-dec-folder", "target"}));
  EXPECT_TRUE(fs::exists(dir / "target" / "precious"));
  EXPECT_EQ(MediaVault::sweepTemporaryFiles(dir / "missing"), 0u);
}

TEST(MediaVaultSweep, WithAnAgeRemovesOnlyCopiesOlderThanIt) {
  TemporaryDirectory dir;
  const auto now = std::chrono::system_clock::now();
  const auto age = [&](const fs::path& file, std::chrono::seconds before) {
    const auto when = std::chrono::system_clock::to_time_t(now - before);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
  };
  writeFile(dir / "orlume-dec-OLD.m4a", "x");
  age(dir / "orlume-dec-OLD.m4a", std::chrono::seconds(3600));
  writeFile(dir / "orlume-dec-NEW.m4a", "x");
  age(dir / "orlume-dec-NEW.m4a", std::chrono::seconds(-60));
  writeFile(dir / "old-but-not-ours.m4a", "x");
  age(dir / "old-but-not-ours.m4a", std::chrono::seconds(3600));
  fs::create_directories(dir / "orlume-dec-folder");
  age(dir / "orlume-dec-folder", std::chrono::seconds(3600));

  EXPECT_EQ(MediaVault::sweepTemporaryFiles(dir.path(), now), 1u);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"old-but-not-ours.m4a", "orlume-dec-NEW.m4a", "orlume-dec-folder"}));
}

}  // namespace
}  // namespace orlume
