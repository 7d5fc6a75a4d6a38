// The text half of the card scrub (scan, carry-over, chunk lookup, redaction with its events),
// the naming and frame-choice rules of the video half, and the run's report, on a real database.
#include "OrlumeCore/Video/SensitiveScrubber.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "OrlumeCore/Video/SensitiveScrubRun.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using AffectedRow = SensitiveScrubber::AffectedRow;
using AffectedChunk = SensitiveScrubber::AffectedChunk;

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kRunAt = 1'800'000'000'000'000'000;
const std::string kCard = "4111 1111 1111 1111";

class SensitiveScrubberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO display (id, fingerprint, first_seen_wallclock) VALUES (1, 'one', 0), (2, 'two', 0)");
    });
  }

  SensitiveScrubber scrubber(std::shared_ptr<DatabaseReader> on = nullptr) {
    return SensitiveScrubber(on ? on : pool, [this](std::string_view line) { logs.emplace_back(line); },
                             [this] { return CaptureInstant{clock, 5, 3600, 9}; });
  }

  void moment(int64_t id, std::optional<int64_t> display) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id) VALUES (?, 0, ?, 0, ?)",
                id, id, display);
    });
  }
  void observation(int64_t id, int64_t momentId, const std::string& text) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                "VALUES (?, ?, 0, ?, 0, ?)",
                id, momentId, momentId, text);
    });
  }
  void chunk(int64_t start, std::optional<int64_t> display, std::optional<int64_t> end,
             std::string path = "") {
    VideoChunk row(CaptureInstant{start, 0, 0, 0}, display,
                   path.empty() ? "video/" + VideoChunk::fileName(display, start) : path);
    row.endedWallclock = end;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  }
  void event(int64_t id, const std::string& kind, const std::string& detail) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO capture_state_event (id, captured_monotonic, captured_wallclock, tz_offset, kind, detail) "
                "VALUES (?, 0, ?, 0, ?, ?)",
                id, id, kind, detail);
    });
  }
  std::string text(int64_t obsId) {
    return *pool->read([&](DatabaseConnection& c) {
      return c.scalar<std::string>("SELECT text FROM ocr_observation WHERE id = ?", obsId);
    });
  }
  std::vector<CaptureStateEvent> events() {
    return pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
  static AffectedRow row(int64_t momentId, std::optional<int64_t> display, int64_t obsId = 0) {
    return {obsId, momentId, momentId, display, "", 0};
  }
  static std::vector<int64_t> chunkIds(const std::vector<AffectedChunk>& chunks) {
    std::vector<int64_t> ids;
    for (const auto& c : chunks) ids.push_back(c.chunk.id);
    return ids;
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::vector<std::string> logs;
  int64_t clock = kRunAt;
};

TEST_F(SensitiveScrubberTest, ScanRewritesOnlyTextsWithACardNumberAndKeepsEveryLineBreak) {
  moment(kStart, 1);
  moment(kStart + kSecond, std::nullopt);
  observation(1, kStart, "Expires 12/27\nCVV: 123\nnothing else");  // details without a card
  observation(2, kStart, "Security code: 987\n\nCard " + kCard + "\nexp 09/28\n\nThanks");
  observation(3, kStart + kSecond, "pay with " + kCard + " or " + kCard);
  observation(4, kStart + kSecond, "Order 2024-0917 total 1,299.00 EUR");
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE ocr_observation SET deleted_at = 1 WHERE id = 4"); });
  observation(5, kStart + kSecond, "gone " + kCard);
  pool->write([](DatabaseConnection& c) { c.execute("UPDATE ocr_observation SET deleted_at = 1 WHERE id = 5"); });

  std::vector<AffectedRow> rows = scrubber().scanText();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.obsId < b.obsId; });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (AffectedRow{2, kStart, kStart, 1,
                                  "«card-detail-redacted»\n\nCard «pan-redacted»\nexp «card-detail-redacted»\n\nThanks", 1}));
  EXPECT_EQ(rows[1], (AffectedRow{3, kStart + kSecond, kStart + kSecond, std::nullopt,
                                  "pay with «pan-redacted» or «pan-redacted»", 2}));
}

TEST_F(SensitiveScrubberTest, PendingMomentsComeOnlyFromTextScrubEventsOfLiveMomentRows) {
  moment(kStart, 1);
  moment(kStart + kSecond, std::nullopt);
  const std::string ofFirst = SensitiveScrubber::textEventDetail(kStart, 1);
  event(10, "user_forget", ofFirst);
  event(11, "user_forget", SensitiveScrubber::textEventDetail(kStart, 2));  // the same moment again
  event(12, "user_forget", SensitiveScrubber::chunkEventDetail(kStart + kSecond, 1));
  event(13, "user_forget", "{\"scrub\":\"other\",\"moment\":" + std::to_string(kStart + kSecond) + "}");
  event(14, "user_forget", "not json " + std::to_string(kStart + kSecond));
  event(15, "paused", SensitiveScrubber::textEventDetail(kStart + kSecond, 1));
  event(16, "user_forget", SensitiveScrubber::textEventDetail(kStart + 5 * kSecond, 1));  // no such moment

  EXPECT_EQ(scrubber().pendingFromEvents(), (std::vector<AffectedRow>{{0, kStart, kStart, 1, "", 0}}));
  EXPECT_EQ(ofFirst, "{\"scrub\":\"sensitive\",\"moment\":" + std::to_string(kStart) + ",\"pan\":1}");
}

TEST_F(SensitiveScrubberTest, ChunkLookupFollowsDisplayCoverageAndGroupsByChunk) {
  chunk(kStart, 1, kStart + 10 * kSecond);                    // display 1, ends at +10 s
  chunk(kStart + 20 * kSecond, 1, kStart + 30 * kSecond);     // display 1, after a gap
  chunk(kStart + 5 * kSecond, std::nullopt, std::nullopt);    // no display, still open
  chunk(kStart + 2 * kSecond, 2, kStart + 9 * kSecond);       // display 2
  pool->write([](DatabaseConnection& c) {
    c.execute("UPDATE video_chunk SET deleted_at = 1 WHERE display_id = 2");
  });

  const std::vector<AffectedRow> rows = {
      row(kStart + 10 * kSecond, 1),                 // exactly at the end: covered
      row(kStart + 15 * kSecond, 1),                 // in the gap: none, and the one before is not tried
      row(kStart + 3 * kSecond, 1),                  // inside the first
      row(kStart + 3 * kSecond, 1, 7),               // the same moment scanned and carried: listed twice
      row(kStart + 6 * kSecond, std::nullopt),       // only chunks without a display
      row(kStart + 4 * kSecond, std::nullopt),       // before the display-less chunk: none
      row(kStart + 3 * kSecond, 2),                  // its chunk is deleted
      row(kStart - kSecond, 1),                      // before every chunk
  };
  const std::vector<AffectedChunk> chunks = scrubber().affectedChunks(rows);
  ASSERT_EQ(chunkIds(chunks), (std::vector<int64_t>{kStart, kStart + 5 * kSecond}));
  EXPECT_EQ(chunks[0].momentNanos,
            (std::vector<int64_t>{kStart + 10 * kSecond, kStart + 3 * kSecond, kStart + 3 * kSecond}));
  EXPECT_FALSE(chunks[0].isOpen());
  EXPECT_EQ(chunks[1].momentNanos, (std::vector<int64_t>{kStart + 6 * kSecond}));
  EXPECT_TRUE(chunks[1].isOpen());
  EXPECT_TRUE(scrubber().affectedChunks({}).empty());
}

TEST_F(SensitiveScrubberTest, ARewrittenChunkOwesOnlyMomentsScrubbedSinceItsRewrite) {
  chunk(kStart, 1, kStart + 10 * kSecond, "video/screen-1-x-scrubbed.mov");
  const int64_t done = kStart + 1 * kSecond, later = kStart + 2 * kSecond, fresh = kStart + 3 * kSecond;
  event(100, "user_forget", SensitiveScrubber::textEventDetail(done, 1));
  event(200, "user_forget", SensitiveScrubber::chunkEventDetail(kStart, 1));
  event(300, "user_forget", SensitiveScrubber::textEventDetail(later, 1));  // its rewrite failed or never came

  const std::vector<AffectedChunk> chunks =
      scrubber().affectedChunks({row(done, 1), row(later, 1), row(fresh, 1, 42)});
  ASSERT_EQ(chunkIds(chunks), (std::vector<int64_t>{kStart}));
  EXPECT_EQ(chunks[0].momentNanos, (std::vector<int64_t>{later, fresh}));
  EXPECT_TRUE(scrubber().affectedChunks({row(done, 1)}).empty());
}

TEST_F(SensitiveScrubberTest, RedactionRewritesTextIndexAndEventsWithDistinctIds) {
  moment(kStart, 1);
  moment(kStart + kSecond, 1);
  observation(1, kStart, "card " + kCard);
  observation(2, kStart + kSecond, "also " + kCard);
  event(kRunAt, "paused", "");  // the daemon wrote at the very nanosecond of the run's clock

  scrubber().applyTextRedactions({});
  EXPECT_EQ(events().size(), 1u);

  const auto rows = scrubber().scanText();
  scrubber().applyTextRedactions(rows);  // the clock stands still: every event must still fit
  EXPECT_EQ(text(1), "card «pan-redacted»");
  EXPECT_EQ(text(2), "also «pan-redacted»");
  EXPECT_EQ(*pool->read([](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH '4111'");
  }), 0);
  std::vector<std::string> details;
  for (const auto& e : events()) {
    if (e.kind != "user_forget") continue;
    details.push_back(*e.detail);
    EXPECT_GT(e.id, kRunAt);
    EXPECT_EQ(e.capturedWallclock, e.id);
    EXPECT_EQ(e.tzOffset, 3600);
  }
  EXPECT_EQ(details.size(), 2u);
  EXPECT_NE(std::find(details.begin(), details.end(), SensitiveScrubber::textEventDetail(kStart + kSecond, 1)),
            details.end());
  EXPECT_TRUE(scrubber().scanText().empty());
}

TEST_F(SensitiveScrubberTest, RedactedTextLosesItsVectorInTheSameChange) {
  moment(kStart, 1);
  observation(1, kStart, "card " + kCard);
  observation(2, kStart, "nothing secret");
  EmbeddingStore(pool).prepare(HashingEmbeddingEngine("hash-d2", 2, {}));
  pool->write([](DatabaseConnection& c) {
    for (const int64_t id : {1, 2}) {
      EmbeddingStore::insert(EmbeddingStore::Source::ocr, id, VectorMath::blob(std::vector<float>{1, 0}), c);
    }
  });
  scrubber().applyTextRedactions(scrubber().scanText());
  EXPECT_EQ(*pool->read([](DatabaseConnection& c) { return c.scalar<int64_t>("SELECT group_concat(rowid) FROM vec_ocr"); }),
            2);
}

TEST_F(SensitiveScrubberTest, AFailedRedactionKeepsEveryTextAndWritesNoEvent) {
  moment(kStart, 1);
  observation(1, kStart, "card " + kCard);
  observation(2, kStart, "again " + kCard);
  pool->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TRIGGER refuse BEFORE UPDATE ON ocr_observation WHEN old.id = 2 "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  });
  std::vector<AffectedRow> rows = scrubber().scanText();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.obsId < b.obsId; });
  EXPECT_THROW(scrubber().applyTextRedactions(rows), DatabaseError);
  EXPECT_EQ(text(1), "card " + kCard);
  EXPECT_TRUE(events().empty());
}

TEST_F(SensitiveScrubberTest, WritingOverAReadOnlyPoolIsRefused) {
  auto reader = OrlumeStore::openReader(dir / OrlumeStore::databaseFilename, std::nullopt);
  EXPECT_THROW(scrubber(reader).applyTextRedactions({row(kStart, 1, 1)}), std::logic_error);
}

TEST(SensitiveScrubberNames, ScrubbedFileNamesAndPaths) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"screen-1-5.mov", "screen-1-5-scrubbed.mov"},
      {"screen-1-5.mov.enc", "screen-1-5-scrubbed.mov"},
      {"screen-x-5.avi", "screen-x-5.avi-scrubbed.mov"},
      {"screen-x-5.avi.enc", "screen-x-5.avi-scrubbed.mov"},
      {"screen-1-5-scrubbed.mov.enc", "screen-1-5-scrubbed-2.mov"},
      {"screen-1-5-scrubbed-2.mov", "screen-1-5-scrubbed-3.mov"},
      {"screen-1-5-scrubbed-x.mov", "screen-1-5-scrubbed-x-scrubbed.mov"},
  };
  for (const auto& [stored, expected] : names) EXPECT_EQ(SensitiveScrubber::scrubbedFileName(stored), expected) << stored;
  EXPECT_EQ(SensitiveScrubber::replacedFilePath("video/day/screen-1-5.mov", "n.mov.enc"), "video/day/n.mov.enc");
  EXPECT_EQ(SensitiveScrubber::replacedFilePath("screen-1-5.mov", "n.mov"), "n.mov");
}

TEST(SensitiveScrubberFrames, AMomentIsShownByTheLastFrameAtOrBeforeIt) {
  struct Case {
    std::vector<int64_t> offsets;
    bool isFirst;
    int64_t time;
    std::optional<int64_t> next;
    bool shows;
  };
  const std::vector<Case> cases = {
      {{50}, true, 100, 200, true},       // before the first frame: the first
      {{50}, false, 100, 200, false},
      {{100}, false, 100, 200, true},     // exactly at a frame
      {{150}, false, 100, 200, true},     // between two frames: the earlier
      {{200}, false, 100, 200, false},    // at the next frame: that one
      {{900}, false, 100, std::nullopt, true},  // after the last frame: the last
      {{}, true, 0, std::nullopt, false},
      {{10, 20, 400}, false, 100, 200, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SensitiveScrubber::showsAnOffset(c.offsets, c.isFirst, c.time, c.next), c.shows)
        << c.time << " first=" << c.isFirst;
  }
  AffectedChunk chunk;
  chunk.chunk.capturedWallclock = 1000;
  chunk.momentNanos = {3000, 900, 1500, 1500};
  EXPECT_EQ(SensitiveScrubber::affectedOffsets(chunk), (std::vector<int64_t>{0, 500, 500, 2000}));
}

TEST_F(SensitiveScrubberTest, ChunksWithoutFilesOrStillOpenAreNotRewritten) {
  testing::ScriptedOCREngine ocr;
  AffectedChunk missing;
  missing.chunk = VideoChunk(CaptureInstant{kStart, 0, 0, 0}, 1, "video/screen-1-1.mov");
  missing.chunk.endedWallclock = kStart + kSecond;
  missing.momentNanos = {kStart};
  pool->write([&](DatabaseConnection& c) { missing.chunk.insert(c); });
  EXPECT_EQ(scrubber().scrubChunk(missing, dir.path(), nullptr, ocr), SensitiveScrubber::ChunkOutcome::fileMissing);
  EXPECT_EQ(logs, (std::vector<std::string>{"scrub: chunk " + std::to_string(kStart) +
                                            " file missing (video/screen-1-1.mov) — text scrubbed, no video to rewrite"}));

  AffectedChunk open = missing;
  open.chunk.endedWallclock.reset();
  EXPECT_EQ(scrubber().scrubChunk(open, dir.path(), nullptr, ocr), SensitiveScrubber::ChunkOutcome::leftOpen);
  EXPECT_EQ(logs.size(), 1u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ocr.calls, 0);
}

TEST_F(SensitiveScrubberTest, RunReportsThePlanAndADryRunChangesNothing) {
  testing::ScriptedOCREngine ocr;
  std::vector<std::string> printed;
  const auto print = [&](std::string_view line) { printed.emplace_back(line); };

  EXPECT_TRUE(SensitiveScrubRun::perform(scrubber(), {false, dir.path(), nullptr}, ocr, print).nothingToDo);
  EXPECT_EQ(printed, (std::vector<std::string>{"scrub-sensitive: no PAN-bearing rows, no pending chunks — nothing to do"}));

  moment(kStart + kSecond, 1);
  moment(kStart + 20 * kSecond, 1);
  observation(1, kStart + kSecond, "card " + kCard);
  observation(2, kStart + kSecond, "twice " + kCard);
  observation(3, kStart + 20 * kSecond, "open " + kCard);
  chunk(kStart, 1, kStart + 10 * kSecond);
  chunk(kStart + 15 * kSecond, 1, std::nullopt);

  printed.clear();
  auto reader = OrlumeStore::openReader(dir / OrlumeStore::databaseFilename, std::nullopt);
  const SensitiveScrubRun::Result dry = SensitiveScrubRun::perform(scrubber(reader), {true, dir.path(), nullptr}, ocr, print);
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[0], "scrub-sensitive [dry-run, nothing rewritten]: 3 text row(s) across 2 moment(s), 1 video chunk(s) to re-encode");
  EXPECT_EQ(std::count(printed.begin(), printed.end(), "  moment " + std::to_string(kStart + kSecond) + ": 1 PAN match(es)"), 2);
  EXPECT_EQ(printed.back(), "  chunk " + std::to_string(kStart + 15 * kSecond) + " still being recorded — 1 moment(s) left for the next run");
  EXPECT_EQ(dry.chunksLeftOpen, 1);
  EXPECT_EQ(dry.exitStatus(), 0);
  EXPECT_EQ(text(1), "card " + kCard);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ocr.calls, 0);
}

}  // namespace
}  // namespace orlume
