// "scrub-sensitive" run in-process on small stores: its report line by line and exit status,
// what a dry run leaves untouched, chunks that fail, are missing or still open, and a sealed
// chunk of an encrypted store rewritten for real.
#include "orlumed/ScrubCommands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"
#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Video/VideoCompressionConfig.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
const std::string kCard = "4111 1111 1111 1111";

std::string id(int64_t value) { return std::to_string(value); }

std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const std::string& line : all) text += line + "\n";
  return text;
}

// The decoder's own words for a broken file vary with the library's version.
std::string withoutDecoderCause(const std::string& out) {
  static const std::regex cause("(could not be decoded into frames)[^\n]*( \u2014 original retained)");
  return std::regex_replace(out, cause, "$1: <cause>$2");
}

class ScrubStore {
 public:
  ScrubStore(const fs::path& url, const std::optional<SymmetricKey>& key) : url(url) {
    fs::create_directories(url.parent_path() / "video");
    pool = OrlumeStore::openWriter(url, key);
    pool->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO display (id, fingerprint, first_seen_wallclock) VALUES (1, 'one', 0)");
    });
  }

  void moment(int64_t at, const std::string& text) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT OR IGNORE INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id) "
                "VALUES (?, 0, ?, 0, 1)", at, at);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM ocr_observation), ?, 0, ?, 0, ?)", at, at, text);
    });
  }
  void chunk(int64_t start, std::optional<int64_t> end, const std::string& filePath, int64_t frames = 1) {
    VideoChunk row(CaptureInstant{start, 0, 0, 0}, 1, filePath);
    row.endedWallclock = end;
    row.frameCount = frames;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  }
  // Every text, event and chunk path, to show what a run changed.
  std::string contents() {
    return pool->read([](DatabaseConnection& c) {
      std::string all;
      c.forEach("SELECT id, text FROM ocr_observation ORDER BY id",
                [&](Statement& r) { all += r.get<std::string>(1) + "\n"; });
      c.forEach("SELECT kind, coalesce(detail, '') FROM capture_state_event ORDER BY id",
                [&](Statement& r) { all += r.get<std::string>(0) + " " + r.get<std::string>(1) + "\n"; });
      c.forEach("SELECT id, file_path FROM video_chunk ORDER BY id",
                [&](Statement& r) { all += r.get<std::string>(1) + "\n"; });
      return all;
    });
  }
  std::string chunkPath(int64_t chunkId) {
    return *pool->read([&](DatabaseConnection& c) {
      return c.scalar<std::string>("SELECT file_path FROM video_chunk WHERE id = ?", chunkId);
    });
  }

  fs::path url;
  std::shared_ptr<DatabasePool> pool;
};

TEST(ScrubSensitiveCommand, AStoreWithoutCardNumbersHasNothingToDo) {
  CommandHarness harness;
  const fs::path url = harness.home() / "store" / "orlume.sqlite";
  ScrubStore store(url, std::nullopt);
  store.moment(kStart, "Inbox: 12 new messages\nOrder 2024-0917 total 1,299.00 EUR");
  store.chunk(kStart - kSecond, kStart + kSecond, "video/" + VideoChunk::fileName(1, kStart - kSecond));
  const std::string before = store.contents();

  const std::vector<CommandArguments> runs = {
      {"scrub-sensitive", url.string()},
      {"scrub-sensitive", "--dry-run", url.string()},
      {"scrub-sensitive", url.string(), "--dry-run"},
  };
  for (const CommandArguments& arguments : runs) {
    const CommandHarness::Result result = harness.run(arguments);
    EXPECT_EQ(result.status, exitSuccess) << arguments.back();
    EXPECT_EQ(result.out, "scrub-sensitive: no PAN-bearing rows, no pending chunks \u2014 nothing to do\n");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(store.contents(), before);
}

TEST(ScrubSensitiveCommand, ADryRunOfAMissingStoreFailsAndCreatesNothing) {
  CommandHarness harness;
  const fs::path url = harness.home() / "nowhere.sqlite";
  const CommandHarness::Result result = harness.run({"scrub-sensitive", "--dry-run", url.string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("orlumed scrub-sensitive: ")) << result.err;
  EXPECT_FALSE(fs::exists(url));
}

// Three chunks that cannot be rewritten now: a broken file (a failure), a file that is gone (its
// text is still scrubbed) and one the daemon is still writing (left for later).
TEST(ScrubSensitiveCommand, ReportsEveryStepAndFailsWhileAChunkIsNotScrubbed) {
  CommandHarness harness;
  const fs::path url = harness.home() / "store" / "orlume.sqlite";
  ScrubStore store(url, std::nullopt);
  const int64_t broken = kStart, gone = kStart + 20 * kSecond, open = kStart + 40 * kSecond;
  const int64_t m1 = broken + kSecond, m2 = gone + kSecond, m3 = open + kSecond;
  const std::string brokenPath = "video/" + VideoChunk::fileName(1, broken);
  const std::string gonePath = "video/" + VideoChunk::fileName(1, gone);
  store.moment(m1, "Card " + kCard + "\nexp 09/28");
  store.moment(m1, "again " + kCard);  // two texts of one moment
  store.moment(m1 + kSecond, "Inbox: 12 new messages");
  store.moment(m2, "pay with " + kCard);
  store.moment(m3, "open " + kCard + " and " + kCard);
  store.chunk(broken, broken + 10 * kSecond, brokenPath);
  store.chunk(gone, gone + 10 * kSecond, gonePath);
  store.chunk(open, std::nullopt, "video/" + VideoChunk::fileName(1, open));
  { std::ofstream(url.parent_path() / brokenPath) << "not a movie"; }

  const std::string openLine =
      "  chunk " + id(open) + " still being recorded \u2014 1 moment(s) left for the next run";
  const std::string failedLine = "  \u26a0\ufe0f chunk " + id(broken) + " re-encode FAILED: chunk " + id(broken) +
                                 " could not be decoded into frames: <cause> \u2014 original retained, rerun after fixing";
  const std::string goneLine = "  scrub: chunk " + id(gone) + " file missing (" + gonePath +
                               ") \u2014 text scrubbed, no video to rewrite";
  const std::string notScrubbedLine =
      "scrub-sensitive: \u26a0\ufe0f 1 chunk(s) NOT scrubbed \u2014 the card pixels are still in those files";
  const std::vector<std::string> momentLines = {
      "  moment " + id(m1) + ": 1 PAN match(es)",
      "  moment " + id(m1) + ": 1 PAN match(es)",
      "  moment " + id(m2) + ": 1 PAN match(es)",
      "  moment " + id(m3) + ": 2 PAN match(es)",
  };

  struct Run {
    CommandArguments arguments;
    std::vector<std::string> out;
    int status;
    bool changes;
  };
  std::vector<Run> runs;
  std::vector<std::string> dry = {
      "scrub-sensitive [dry-run, nothing rewritten]: 4 text row(s) across 3 moment(s), 2 video chunk(s) to re-encode"};
  dry.insert(dry.end(), momentLines.begin(), momentLines.end());
  dry.push_back(openLine);
  runs.push_back({{"scrub-sensitive", "--dry-run", url.string()}, dry, exitSuccess, false});

  std::vector<std::string> first = {
      "scrub-sensitive: 4 text row(s) across 3 moment(s), 2 video chunk(s) to re-encode"};
  first.insert(first.end(), momentLines.begin(), momentLines.end());
  first.insert(first.end(), {openLine, "scrub-sensitive: 4 text row(s) redacted (FTS synced)", failedLine, goneLine,
                             notScrubbedLine});
  runs.push_back({{"scrub-sensitive", url.string()}, first, exitFailure, true});

  // The text is clean now; the events of the first run bring the same chunks back.
  runs.push_back({{"scrub-sensitive", url.string()},
                  {"scrub-sensitive: 0 text row(s) across 0 moment(s), 2 video chunk(s) to re-encode", openLine,
                   failedLine, goneLine, notScrubbedLine},
                  exitFailure,
                  false});

  for (const Run& run : runs) {
    const std::string before = store.contents();
    const CommandHarness::Result result = harness.run(run.arguments);
    EXPECT_EQ(result.status, run.status) << run.arguments[1];
    EXPECT_EQ(withoutDecoderCause(result.out), lines(run.out)) << run.arguments[1];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(store.contents() != before, run.changes) << run.arguments[1];
  }

  const std::string after = store.contents();
  EXPECT_EQ(after.find("4111"), std::string::npos) << after;
  EXPECT_NE(after.find("«pan-redacted»\nexp «card-detail-redacted»"), std::string::npos) << after;
  for (const int64_t moment : {m1, m2, m3}) {
    EXPECT_NE(after.find("\"moment\":" + id(moment)), std::string::npos) << moment;
  }
  std::ifstream kept(url.parent_path() / brokenPath);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a movie");
  EXPECT_EQ(store.chunkPath(broken), brokenPath);
}

// The default store of the harness's user, encrypted, with its chunk sealed: the run takes the
// master key from the key store, rewrites the chunk sealed again, and is done for good.
TEST(ScrubSensitiveCommand, RewritesASealedChunkOfTheEncryptedDefaultStore) {
  CommandHarness harness;
  const SymmetricKey key = harness.keyStore->loadOrCreate();
  ScrubStore store(harness.defaultDatabase(), key);
  std::ostringstream ignored;
  const MediaVault vault(key, MediaVault::temporaryDirectoryFor(harness.makeContext(ignored, ignored).directories()));

  testing::TextScreenLayout layout;
  layout.width = 320;
  layout.height = 96;
  layout.firstBaseline = 24;
  const std::vector<std::vector<std::string>> screens = {
      {"Inbox: 12 new messages"}, {"Checkout total 42.00", "Card " + kCard}, {"Notes for today"}};
  const fs::path video = harness.defaultDatabase().parent_path() / "video";
  const fs::path plain = video / VideoChunk::fileName(1, kStart);
  auto encoder = makeFFmpegChunkEncoderFactory()->start(plain, layout.width, layout.height,
                                                        VideoCompressionConfig::defaultConfig());
  for (size_t i = 0; i < screens.size(); ++i) {
    encoder->append(*testing::renderTextScreen(screens[i], layout).image, static_cast<int64_t>(i) * 2 * kSecond);
    std::string text;
    for (const std::string& line : screens[i]) text += line + "\n";
    store.moment(kStart + static_cast<int64_t>(i) * 2 * kSecond + kSecond / 4, text);
  }
  encoder->finish(6 * kSecond);
  const fs::path sealed = vault.encrypt(plain);
  store.chunk(kStart, kStart + 6 * kSecond, "video/" + sealed.filename().string(), 3);

  const std::string newName = fs::path(plain).stem().string() + "-scrubbed.mov.enc";
  const CommandHarness::Result result = harness.run({"scrub-sensitive"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out,
            lines({"scrub-sensitive: 1 text row(s) across 1 moment(s), 1 video chunk(s) to re-encode",
                   "  moment " + id(kStart + 2 * kSecond + kSecond / 4) + ": 1 PAN match(es)",
                   "scrub-sensitive: 1 text row(s) redacted (FTS synced)",
                   "  scrub: chunk " + id(kStart) + " re-encoded \u2192 " + newName + " (1 affected moment(s))",
                   "scrub-sensitive: done \u2014 verify with `orlumed search \"<last4>\"` (expect masked hits only)"}));

  EXPECT_EQ(store.chunkPath(kStart), "video/" + newName);
  EXPECT_FALSE(fs::exists(sealed));
  std::vector<std::string> inVideo;
  for (const auto& entry : fs::directory_iterator(video)) inVideo.push_back(entry.path().filename().string());
  EXPECT_EQ(inVideo, std::vector<std::string>{newName});  // no plaintext left beside it
  EXPECT_TRUE(fs::is_empty(vault.temporaryDirectory()));
  const size_t frames = vault.withDecryptedFile(video / newName, [](const fs::path& readable) {
    FFmpegMovieReader::FrameSequence sequence(readable);
    size_t count = 0;
    while (sequence.next()) ++count;
    return count;
  });
  EXPECT_EQ(frames, screens.size());

  const CommandHarness::Result again = harness.run({"scrub-sensitive"});
  EXPECT_EQ(again.status, exitSuccess);
  EXPECT_EQ(again.out, "scrub-sensitive: no PAN-bearing rows, no pending chunks \u2014 nothing to do\n");
}

}  // namespace
}  // namespace orlume::daemon
