// The playback path on small stores: which segments cover an instant and which one follows,
// the reason each unplayable segment gives, and the decrypted copies of an encrypted store,
// which exist only while their holder does and never after a failed load.
#include "orlume/AppCore/AudioPlaybackPath.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/AudioFixtures.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;

class AudioPlaybackPathTest : public ::testing::Test {
 protected:
  fs::path audioFile(const std::string& name) { return harness.defaultDatabase().parent_path() / "audio" / name; }
  void tone(const std::string& name, double seconds) {
    fs::create_directories(audioFile(name).parent_path());
    testing::writeToneSegment(audioFile(name), seconds, 440, 0.5, 16000, 1);
  }
  AudioPlaybackEnv env() { return AudioPlaybackPath::resolveEnv(harness.directories(), harness.keyStoreMaker()); }
  std::string reasonOf(const AudioPlaybackEnv& e, int64_t id) {
    try {
      AudioPlaybackPath::load(e, id);
    } catch (const PlaybackError& error) {
      return error.reason();
    }
    return "loaded";
  }

  AppHarness harness;
};

TEST_F(AudioPlaybackPathTest, CoveringSpansIncludeBothEndsAndSkipRemovedOrFilelessSegments) {
  FixtureStore store(harness.defaultDatabase(), std::nullopt);
  const int64_t a = kNoon, b = kNoon + 100 * kSecond, c = kNoon + 200 * kSecond;
  store.segment({.id = a, .source = "system", .ended = a + 30 * kSecond, .filePath = "audio/a.caf"});
  store.segment({.id = a + kSecond, .source = "microphone", .durationMs = 10'000, .filePath = "audio/m.caf"});
  store.segment({.id = b, .filePath = "audio/b.caf"});  // neither end nor length: one instant
  store.segment({.id = b + kSecond, .ended = b + 50 * kSecond, .filePath = "audio/gone.caf", .deletedAt = 1});
  store.segment({.id = b + 2 * kSecond, .ended = b + 50 * kSecond});
  store.segment({.id = c, .ended = c + 30 * kSecond, .filePath = "audio/c.caf"});
  const AudioPlaybackEnv e = env();

  const auto ids = [&](int64_t at) {
    std::vector<int64_t> found;
    for (const SegmentRef& s : AudioPlaybackPath::coveringSegments(e, at)) found.push_back(s.id);
    return found;
  };
  EXPECT_EQ(ids(a), std::vector<int64_t>{a});
  EXPECT_EQ(ids(a + 5 * kSecond), (std::vector<int64_t>{a, a + kSecond}));
  EXPECT_EQ(ids(a + 11 * kSecond), (std::vector<int64_t>{a, a + kSecond}));  // its 10 s end at a+11, included
  EXPECT_EQ(ids(a + 11 * kSecond + 1), std::vector<int64_t>{a});
  EXPECT_EQ(ids(a + 30 * kSecond), std::vector<int64_t>{a});         // the end itself is covered
  EXPECT_EQ(ids(a + 30 * kSecond + 1), std::vector<int64_t>{});
  EXPECT_EQ(ids(b), std::vector<int64_t>{b});
  EXPECT_EQ(ids(b + 1), std::vector<int64_t>{});                     // removed and fileless never come back
  const std::vector<SegmentRef> both = AudioPlaybackPath::coveringSegments(e, a + 5 * kSecond);
  EXPECT_EQ(both[1], (SegmentRef{a + kSecond, "microphone", a + kSecond, a + 11 * kSecond}));
  EXPECT_EQ(both[0].end, a + 30 * kSecond);

  EXPECT_EQ(AudioPlaybackPath::nextSegment(e, a)->id, a + kSecond);  // strictly after
  EXPECT_EQ(AudioPlaybackPath::nextSegment(e, b)->id, c);
  EXPECT_EQ(AudioPlaybackPath::nextSegment(e, b)->end, c + 30 * kSecond);
  EXPECT_FALSE(AudioPlaybackPath::nextSegment(e, c).has_value());
}

TEST_F(AudioPlaybackPathTest, EachUnplayableSegmentGivesItsReason) {
  FixtureStore store(harness.defaultDatabase(), std::nullopt);
  tone("ok.caf", 2.0);
  fs::create_directories(audioFile("x").parent_path());
  std::ofstream(audioFile("noise.caf"), std::ios::binary) << "not audio at all";
  store.segment({.id = 1, .filePath = "audio/ok.caf"});
  store.segment({.id = 2, .filePath = "audio/ok.caf", .deletedAt = 5});  // file still there: aged out anyway
  store.segment({.id = 3, .deletedAt = 5});                                // removed and fileless: aged out wins
  store.segment({.id = 4});
  store.segment({.id = 5, .filePath = "audio/missing.caf"});
  store.segment({.id = 6, .filePath = "audio/noise.caf"});
  const AudioPlaybackEnv e = env();

  const struct {
    int64_t id;
    const char* reason;
  } cases[] = {{1, "loaded"},
               {2, "audio aged out"},
               {3, "audio aged out"},
               {4, "audio not retained"},
               {5, "audio file aged out"},
               {6, "can't decode audio"},
               {99, "no audio for this moment"}};
  for (const auto& c : cases) EXPECT_EQ(reasonOf(e, c.id), c.reason) << c.id;

  const LoadedAudio loaded = AudioPlaybackPath::load(e, 1);
  EXPECT_EQ(loaded.url(), audioFile("ok.caf"));
  EXPECT_NEAR(loaded.durationSeconds(), 2.0, 0.01);
  EXPECT_EQ(loaded.channels(), 1);
  EXPECT_EQ(loaded.segmentStart(), 1);
  EXPECT_FALSE(e.vault);
}

TEST_F(AudioPlaybackPathTest, SealedAudioIsDecryptedIntoTheRuntimeFolderOnlyWhileHeld) {
  const SymmetricKey key = harness.keyStore->loadOrCreate();
  FixtureStore store(harness.defaultDatabase(), key);
  const MediaVault vault(key, harness.home() / "sealing");
  tone("sealed.caf", 1.5);
  vault.encrypt(audioFile("sealed.caf"));
  tone("plain.caf", 1.0);  // never sealed: played as it is
  fs::create_directories(audioFile("x").parent_path());
  std::ofstream(audioFile("bad.caf"), std::ios::binary) << "garbage that seals fine";
  vault.encrypt(audioFile("bad.caf"));
  store.segment({.id = 10, .filePath = "audio/sealed.caf"});
  store.segment({.id = 11, .filePath = "audio/plain.caf"});
  store.segment({.id = 12, .filePath = "audio/bad.caf"});
  const AudioPlaybackEnv e = env();
  ASSERT_TRUE(e.vault);

  {
    LoadedAudio sealed = AudioPlaybackPath::load(e, 10);
    EXPECT_NEAR(sealed.durationSeconds(), 1.5, 0.01);
    EXPECT_EQ(sealed.url().parent_path(), harness.appCopiesFolder());
    EXPECT_EQ(harness.decryptedCopies().size(), 1u);
    EXPECT_EQ(sealed.url().extension(), ".caf");
    LoadedAudio moved = std::move(sealed);
    EXPECT_EQ(harness.decryptedCopies().size(), 1u);
    moved.cleanup();
    EXPECT_TRUE(harness.decryptedCopies().empty());
    moved.cleanup();  // a second call does nothing
  }
  {
    const LoadedAudio dropped = AudioPlaybackPath::load(e, 10);
    EXPECT_EQ(harness.decryptedCopies().size(), 1u);
  }
  EXPECT_TRUE(harness.decryptedCopies().empty());  // the holder's end removes it

  const LoadedAudio plain = AudioPlaybackPath::load(e, 11);
  EXPECT_EQ(plain.url(), audioFile("plain.caf"));
  EXPECT_TRUE(harness.decryptedCopies().empty());

  EXPECT_EQ(reasonOf(e, 12), "can't decode audio");
  EXPECT_TRUE(harness.decryptedCopies().empty());
  EXPECT_EQ(harness.keyStore->calls, 1);  // only this test's own creation
}

TEST_F(AudioPlaybackPathTest, AnEncryptedStoreWithoutAStoredKeyFailsWithoutMakingOne) {
  FixtureStore(harness.defaultDatabase(), SymmetricKey::random()).close();
  EXPECT_THROW(env(), StoreError);
  EXPECT_EQ(harness.keyStore->calls, 0);
  EXPECT_FALSE(harness.keyStore->load().has_value());
}

}  // namespace
}  // namespace orlume::app
