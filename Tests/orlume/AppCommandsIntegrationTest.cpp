// The app program against real neighbours: its store-read beside the daemon program's
// store-write on one file, each a process of its own; and the read commands on an encrypted
// store whose key lives in a real Secret Service (a keyring on a private session bus), with the
// database's checksum unchanged and no decrypted audio left in the private runtime folder.
#include <gtest/gtest.h>

#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;

std::string program(const std::string& name) {
  return (fs::path(ChildProcess::currentExecutable()).parent_path() / name).string();
}

TEST(StoreReadIntegrationTest, TheReaderWatchesTheWritersMomentsArriveAndCannotWrite) {
  testing::TemporaryDirectory folder;
  const fs::path database = folder / "shared.sqlite";
  auto environment = ChildProcess::currentEnvironment();
  // Both start at once; the reader keeps trying until the writer has created and migrated the file.
  ChildProcess writer({.arguments = {program("orlumed"), "store-write", database.string(), "5", "100"},
                       .environment = environment,
                       .pipeStandardOutput = true});
  const testing::ProgramRun reader =
      testing::runProgram({program("orlume"), "store-read", database.string(), "5", "20"}, environment, folder.path());
  while (writer.readLine(std::chrono::seconds(20))) {
  }
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(reader.status, 0) << reader.err;
  EXPECT_EQ(reader.err, "");
  EXPECT_TRUE(reader.out.starts_with("reader: opened " + database.string() +
                                     " READ-ONLY\n"
                                     "reader: confirmed writes are rejected (SQLITE_READONLY) \u2014 UI cannot mutate "
                                     "the DB\n"))
      << reader.out;
  EXPECT_TRUE(reader.out.ends_with("reader: PASS \u2014 observed 5 \u2265 5 moments via concurrent read\n")) << reader.out;
  const auto probe = OrlumeStore::openReader(database, std::nullopt)->read([](DatabaseConnection& db) {
    return *db.scalar<int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = '_wal_probe'");
  });
  EXPECT_EQ(probe, 0);
}

class KeyringStoreIntegrationTest : public ::testing::Test {
 protected:
  KeyringStoreIntegrationTest() : keyring_(bus_), environment_(bus_.serviceEnvironment()) {
    environment_["TZ"] = "UTC";
    database_ = fs::path(environment_["XDG_DATA_HOME"]) / "cc.zunt.orlume" / "orlume.sqlite";
    runtime_ = fs::path(environment_["XDG_RUNTIME_DIR"]) / "orlume";
  }

  testing::ProgramRun orlume(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program("orlume")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::runProgram(argv, environment_, bus_.folder());
  }

  testing::PrivateSessionBus bus_;
  testing::PrivateKeyring keyring_;
  std::map<std::string, std::string> environment_;
  fs::path database_;
  fs::path runtime_;
};

TEST_F(KeyringStoreIntegrationTest, ReadCommandsOpenTheEncryptedStoreWithTheKeyringsKeyAndChangeNothing) {
  bus_.becomeSessionBusOfThisProcess();
  const SymmetricKey key = makeProductKeyStore()->loadOrCreate();
  fs::create_directories(database_.parent_path() / "audio");
  testing::writeToneSegment(database_.parent_path() / "audio" / "s.caf", 3.0, 440, 0.5, 16000, 1);
  MediaVault(key, bus_.folder() / "sealing").encrypt(database_.parent_path() / "audio" / "s.caf");
  {
    FixtureStore store(database_, key);
    store.moment(1, kNoon);
    store.ocr(1, 1, kNoon, "quarterly numbers", "org.gnome.Calculator", "Sheet");
    store.segment({.id = kNoon, .ended = kNoon + 3 * kSecond, .filePath = "audio/s.caf"});
    store.transcript({.id = 1, .segmentId = kNoon, .wallclock = kNoon + kSecond, .text = "sealed words", .startMs = 1000});
  }
  const std::string checksum = testing::fileChecksum(database_);

  const testing::ProgramRun transcripts = orlume({"transcripts", database_.string()});
  EXPECT_EQ(transcripts.status, 0) << transcripts.err;
  EXPECT_EQ(transcripts.out, "transcripts: 1 line(s)\n[2026-03-02 12:00:01] sys: sealed words\n");
  const testing::ProgramRun search = orlume({"search", database_.string(), "--mode", "keyword", "quart"});
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out,
            "search [keyword] \"quart\": 1 hit(s)\n"
            "  screen  [2026-03-02 12:00:00] org.gnome.Calculator \u2014 Sheet\n"
            "    \u00abquarterly\u00bb numbers\n"
            "    \u2192 moment 1  locator -\n");
  // Without --mode the search is hybrid with the WordNet engine (no fallback to keywords is
  // announced); a store without vectors yet is then searched by its words.
  const testing::ProgramRun hybrid = orlume({"search", database_.string(), "quart"});
  EXPECT_EQ(hybrid.status, 0) << hybrid.err;
  EXPECT_EQ(hybrid.err.find("embedder"), std::string::npos) << hybrid.err;
  EXPECT_EQ(hybrid.out, "search [hybrid]" + search.out.substr(std::string("search [keyword]").size()));
  const testing::ProgramRun align = orlume({"align", database_.string(), "sealed"});
  EXPECT_EQ(align.out,
            "align \"sealed\": 1 spoken hit(s)\n"
            "  [2026-03-02 12:00:01] system: sealed words\n"
            "     (no concurrent screen capture \u2014 gap)\n");
  const testing::ProgramRun read = orlume({"selftest-read"});
  EXPECT_EQ(read.out, "read OK \u2014 UI read path works: 1 moments, 1 ocr rows visible\n");
  const testing::ProgramRun events = orlume({"events-debug"});
  EXPECT_EQ(events.out,
            "capture_state_event counts by kind:\n"
            "video_chunk rows (live): 0\n"
            "recent chunk spans (last 3h), start..end seconds-from-now:\n");
  const testing::ProgramRun decode = orlume({"selftest-audio"});
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(decode.out, "decode OK \u2014 segment " + std::to_string(kNoon) +
                            ": 3.0s, 1ch, seek to 1.0s works; vault path exercised: encrypted (decrypt-to-temp)\n");
  const testing::ProgramRun seam = orlume({"selftest-audio", "timeline"});
  EXPECT_EQ(seam.out, "covering system segment " + std::to_string(kNoon) +
                          ": span 3.0s, file 3.0s, offset 1.0s OK\nnext seam: none (end of recorded audio)\n");

  EXPECT_EQ(testing::fileChecksum(database_), checksum);
  // No decrypted copy is left behind (the app's own folder for them may stay).
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(runtime_)) {
    if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), runtime_).string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace orlume
