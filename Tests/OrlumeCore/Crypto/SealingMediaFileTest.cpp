// A sealed file written piece by piece, rewrites included, is the sealed form every reader
// opens; an unfinished one stays under its working name and can be finished later.
#include "OrlumeCore/Crypto/SealingMediaFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "OrlumeCore/Crypto/MediaCrypto.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> bytesOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Write {
  int64_t offset;
  size_t size;
};

TEST(SealingMediaFileTest, WrittenInPiecesAndRewrittenItOpensToTheFinalPlaintext) {
  TemporaryDirectory dir;
  const SymmetricKey key = SymmetricKey::random();
  constexpr int64_t mib = 1 << 20;
  struct Case {
    const char* name;
    std::vector<Write> writes;
    int64_t kept;  // the plaintext size finished; -1 for everything written
  };
  const std::vector<Case> cases = {
      {"nothing", {}, -1},
      {"one byte", {{0, 1}}, -1},
      {"appends across block edges", {{0, 15}, {15, 1}, {16, 17}, {33, 100}}, -1},
      {"a header field rewritten after each append", {{0, 68}, {68, 4000}, {56, 8}, {4068, 333}, {56, 8}}, -1},
      {"a rewrite straddling two blocks", {{0, 64}, {13, 7}, {30, 5}}, -1},
      {"more than one read-back chunk", {{0, static_cast<size_t>(mib + 5)}, {mib + 5, 3}, {mib - 2, 4}}, -1},
      {"a torn tail cut off", {{0, 100}, {100, 13}}, 100},
      {"all but the first byte cut", {{0, 40}}, 1},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sealed = dir / (std::string("mic-") + std::to_string(seed) + ".caf.enc");
    std::vector<uint8_t> expected;
    auto file = SealingMediaFile::create(sealed, key);
    for (const Write& w : c.writes) {
      const std::vector<uint8_t> bytes = pattern(w.size, seed++);
      ASSERT_EQ(file->writeAt(bytes, w.offset), (std::pair<size_t, int>{w.size, 0}));
      expected.resize(std::max(expected.size(), static_cast<size_t>(w.offset) + w.size));
      std::copy(bytes.begin(), bytes.end(), expected.begin() + w.offset);
    }
    ++seed;
    EXPECT_EQ(file->plaintextSize(), static_cast<int64_t>(expected.size()));
    if (c.kept >= 0) expected.resize(static_cast<size_t>(c.kept));
    EXPECT_FALSE(fs::exists(sealed));
    file->finish(static_cast<int64_t>(expected.size()));
    file.reset();

    EXPECT_FALSE(fs::exists(SealingMediaFile::workingPath(sealed)));
    EXPECT_EQ(fs::file_size(sealed), expected.size() + MediaCrypto::overheadBytes);
    EXPECT_EQ(MediaCrypto::decryptToData(sealed, key), expected);
    struct stat info {};
    ASSERT_EQ(::stat(sealed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(SealingMediaFileTest, AnUnfinishedFileStaysUnderItsWorkingNameAndIsFinishedWhenReopened) {
  TemporaryDirectory dir;
  fs::create_directories(dir / "runtime");
  const SymmetricKey master = SymmetricKey::random();
  const MediaVault vault(master, dir / "runtime");
  const fs::path sealed = dir / "system-7.caf.enc";
  const std::vector<uint8_t> plaintext = pattern(5000, 3);
  {
    auto file = SealingMediaFile::create(sealed, vault.key());
    ASSERT_EQ(file->writeAt(plaintext, 0).second, 0);
  }  // its writer gone before finish()
  const fs::path working = SealingMediaFile::workingPath(sealed);
  EXPECT_EQ(working.filename(), "system-7.caf.enc.part");
  EXPECT_FALSE(fs::exists(sealed));
  const std::vector<uint8_t> onDisk = bytesOfFile(working);
  ASSERT_EQ(onDisk.size(), plaintext.size() + MediaCrypto::nonceSizeBytes);
  EXPECT_NE(std::vector<uint8_t>(onDisk.begin() + MediaCrypto::nonceSizeBytes, onDisk.end()), plaintext);

  auto reopened = SealingMediaFile::reopen(sealed, vault.key());
  std::vector<uint8_t> head(64);
  EXPECT_EQ(reopened->readAt(head, 4990), 10u);  // fewer at the end
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 10, plaintext.begin() + 4990));
  EXPECT_THROW(reopened->finish(5001), fs::filesystem_error);  // more than was written
  reopened->finish(5000);
  reopened.reset();
  // The vault's own readers open it.
  const std::vector<uint8_t> read = vault.withDecryptedFile(sealed, [](const fs::path& p) { return bytesOfFile(p); });
  EXPECT_EQ(read, plaintext);
  // Without a working file there is nothing to reopen.
  EXPECT_THROW(SealingMediaFile::reopen(dir / "mic-1.caf.enc", vault.key()), fs::filesystem_error);
}

}  // namespace
}  // namespace orlume
