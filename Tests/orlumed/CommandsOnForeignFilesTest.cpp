// Every command that takes a database path, pointed at files that are not ours or not usable:
// another program's database, an empty file, a truncated copy of ours, random bytes, a read-only
// copy of ours and a folder. Each is refused with a line that says what is wrong with the path
// (or, for a read-only copy, only read), and each file stays byte for byte and mode for mode as
// it was.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256Of(const fs::path& path) {
  if (!fs::is_regular_file(path)) return "not a file";
  const std::string bytes = readAll(path);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string hex;
  for (const unsigned char byte : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct Kind {
  std::string name;
  // Any of these in the command's error says what is wrong with the file.
  std::vector<std::string> says;
};

class CommandsOnForeignFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    harness.keyStore->loadOrCreate();  // a key is stored: random bytes must not pass for data it sealed
    const fs::path ours = folder() / "ours.sqlite";
    {
      auto writer = OrlumeStore::openWriter(ours, std::nullopt);
      writer->write([](DatabaseConnection& c) {
        for (int i = 0; i < 300; ++i) {
          Moment(CaptureInstant{int64_t{i} * 1000, i, 0, 7}, "app", "App", "window " + std::to_string(i),
                 std::nullopt, std::nullopt)
              .insert(c);
        }
      });
      writer->writeWithoutTransaction(
          [](DatabaseConnection& c) { c.executeScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
    }
    const std::string ourBytes = readAll(ours);
    fs::remove(ours);
    {
      DatabaseQueue raw(folder() / "foreign.sqlite", DatabaseConfiguration{});
      raw.write([](DatabaseConnection& c) {
        c.executeScript("CREATE TABLE cookies (host TEXT, value TEXT); INSERT INTO cookies VALUES ('a', 'b')");
      });
    }
    writeFile(folder() / "empty.sqlite", "");
    writeFile(folder() / "truncated.sqlite", ourBytes.substr(0, 3000));
    std::string noise(16384, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
    writeFile(folder() / "random.sqlite", noise);
    writeFile(folder() / "readonly.sqlite", ourBytes);
    fs::permissions(folder() / "readonly.sqlite", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::create_directories(folder() / "folder.sqlite");
  }

  fs::path folder() const { return harness.home() / "files"; }

  CommandHarness harness;
};

TEST_F(CommandsOnForeignFiles, AreRefusedWithTheReasonAndLeftByteForByte) {
  const Kind kinds[] = {
      {"foreign.sqlite", {"is not an Orlume database"}},
      {"empty.sqlite", {"is an empty file"}},
      {"truncated.sqlite", {"cannot be read as a database"}},
      {"random.sqlite", {"does not open", "cannot be read as a database"}},
      {"readonly.sqlite", {"is read-only"}},
      {"folder.sqlite", {"is a folder"}},
  };
  struct Command {
    std::vector<std::string> words;  // "F" stands for the file
    bool onlyReads;
  };
  const Command commands[] = {
      {{"encrypt-db", "F"}, false},
      {{"retention-sweep", "F", "--video-mb", "5"}, false},
      {{"retention-sweep", "F", "--audio-mb", "5", "--dry-run"}, true},
      {{"store-write", "F", "1", "0"}, false},
      {{"queue-demo", "F"}, false},
      {{"health", "F"}, false},
      {{"video-stats", "F"}, true},
      {{"backlog", "F"}, true},
      {{"scrub-sensitive", "--dry-run", "F"}, true},
      {{"audio-capture", "F", "1"}, false},
      {{"meetings", "--detect", "F"}, false},
      {{"meeting-resynth", "budget", "--list", "F"}, false},
  };
  for (const Kind& kind : kinds) {
    const fs::path file = folder() / kind.name;
    const std::string digest = sha256Of(file);
    const fs::perms mode = fs::status(file).permissions();
    for (const Command& command : commands) {
      std::vector<std::string> words = command.words;
      for (std::string& word : words) {
        if (word == "F") word = file.string();
      }
      SCOPED_TRACE(::testing::PrintToString(words));
      const CommandHarness::Result result = harness.run(words);
      EXPECT_EQ(sha256Of(file), digest);
      EXPECT_EQ(fs::status(file).permissions(), mode);
      EXPECT_FALSE(fs::exists(folder() / OrlumeStore::encryptingFilename));
      EXPECT_FALSE(fs::exists(folder() / OrlumeStore::plaintextBackupFilename));
      if (kind.name == "readonly.sqlite" && command.onlyReads) {
        EXPECT_EQ(result.status, exitSuccess) << result.err;
        continue;
      }
      EXPECT_EQ(result.status, exitFailure) << result.out << result.err;
      bool said = false;
      for (const std::string& reason : kind.says) said = said || result.err.find(reason) != std::string::npos;
      EXPECT_TRUE(said) << result.err;
      EXPECT_NE(result.err.find(file.string()), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("SQLite error"), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace orlume::daemon
