#include "OrlumeCore/Storage/RetentionSweeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::FakeResourceProbe;
using testing::TemporaryDirectory;

constexpr int64_t kStart = 1'700'000'000'000'000'000;

struct Row {
  int64_t id;
  std::optional<int64_t> deletedAt;
  std::optional<std::string> tombstoneReason;
};

class RetentionSweeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base / "video");
    fs::create_directories(base / "audio");
    pool = OrlumeStore::openWriter(base / OrlumeStore::databaseFilename, std::nullopt);
  }

  // A sparse file of `bytes` (nothing when negative) and its row.
  // A finished chunk unless `open` (no end yet: still being written).
  void addVideo(int64_t id, int64_t bytes, std::optional<std::string> path = std::nullopt, bool open = false) {
    const std::string filePath = path.value_or("video/" + std::to_string(id) + ".mp4");
    makeFile(filePath, bytes);
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO video_chunk (id, captured_monotonic, captured_wallclock, tz_offset, "
                "boot_session, file_path, ended_wallclock) VALUES (?, ?, ?, 0, 1, ?, ?)",
                id, id, id, filePath, open ? std::nullopt : std::optional<int64_t>(id + 1));
    });
  }
  void addAudio(int64_t id, int64_t bytes, bool transcribed, bool open = false) {
    const std::string filePath = "audio/" + std::to_string(id) + ".m4a";
    makeFile(filePath, bytes);
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, "
                "tz_offset, file_path, transcribed, ended_wallclock) VALUES (?, 'mic', ?, ?, 0, ?, ?, ?)",
                id, id, id, filePath, transcribed, open ? std::nullopt : std::optional<int64_t>(id + 1));
    });
  }
  void makeFile(const std::string& filePath, int64_t bytes) {
    if (bytes < 0) return;
    std::ofstream(base / filePath).close();
    fs::resize_file(base / filePath, static_cast<uintmax_t>(bytes));
  }

  std::vector<Row> rows(const std::string& table) {
    const bool video = table == "video_chunk";
    return pool->read([&](DatabaseConnection& c) {
      std::vector<Row> result;
      c.forEach(std::string("SELECT id, deleted_at, ") + (video ? "tombstone_reason" : "NULL") + " FROM " +
                    table + " ORDER BY id",
                [&](Statement& row) {
                  result.push_back(Row{row.get<int64_t>(0), row.get<std::optional<int64_t>>(1),
                                       row.get<std::optional<std::string>>(2)});
                });
      return result;
    });
  }
  std::vector<int64_t> liveIds(const std::string& table) {
    std::vector<int64_t> ids;
    for (const Row& row : rows(table)) {
      if (!row.deletedAt) ids.push_back(row.id);
    }
    return ids;
  }
  std::vector<std::string> eventDetails() {
    std::vector<std::string> details;
    for (const auto& event : pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); })) {
      EXPECT_EQ(event.kind, "retention_evicted");
      details.push_back(event.detail.value_or("<none>"));
    }
    return details;
  }

  RetentionSweeper sweeper(RetentionPolicy policy, std::shared_ptr<ResourceGovernor> governor = nullptr) {
    return RetentionSweeper(
        pool, base, policy, std::move(governor),
        [this](std::string_view line) {
          std::lock_guard lock(logMu);
          lines.emplace_back(line);
        },
        [this] { return clock.fetch_add(1000); });
  }

  std::shared_ptr<ResourceGovernor> governorReading(const ResourceReading& reading) {
    auto owned = std::make_unique<FakeResourceProbe>(reading);
    probe = owned.get();
    return std::make_shared<ResourceGovernor>(std::move(owned));
  }

  TemporaryDirectory dir;
  fs::path base = dir.path();
  std::shared_ptr<DatabasePool> pool;
  std::atomic<int64_t> clock{kStart};
  std::mutex logMu;
  std::vector<std::string> lines;  // guarded by logMu
  FakeResourceProbe* probe = nullptr;
};

const ResourceReading kOnBattery{ThermalState::nominal, true, 0, 0};
const ResourceReading kOnMains{ThermalState::nominal, false, 0, 0};

TEST_F(RetentionSweeperTest, WithoutBudgetsNothingIsTouched) {
  auto governor = governorReading(kOnBattery);
  // No database at all: a disabled sweep must not reach for one.
  RetentionSweeper disabled(nullptr, base, RetentionPolicy::disabled(), governor, nullptr);
  EXPECT_FALSE(RetentionPolicy::disabled().isActive());
  EXPECT_EQ(disabled.sweep(false), RetentionSweepResult{});
  EXPECT_TRUE(disabled.sweep(false).ranSweep);
  EXPECT_EQ(probe->samples, 0);
}

TEST_F(RetentionSweeperTest, AgesOutTheOldestVideoUntilTheBudgetIsMet) {
  // Inserted out of order: eviction follows the ids, not the insertion.
  addVideo(kStart - 200, 1'500'000);
  addVideo(kStart - 400, 1'000'000);
  addVideo(kStart - 100, 2'000'000);
  addVideo(kStart - 300, 1'499'999);
  auto governor = governorReading(kOnMains);

  const RetentionSweepResult result = sweeper({3'500'000, std::nullopt}, governor).sweep(false);

  EXPECT_EQ(result, (RetentionSweepResult{true, 2, 2'499'999, 0, 0}));
  EXPECT_EQ(probe->samples, 1);
  EXPECT_FALSE(fs::exists(base / ("video/" + std::to_string(kStart - 400) + ".mp4")));
  EXPECT_FALSE(fs::exists(base / ("video/" + std::to_string(kStart - 300) + ".mp4")));
  EXPECT_TRUE(fs::exists(base / ("video/" + std::to_string(kStart - 200) + ".mp4")));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{kStart - 200, kStart - 100}));

  const std::vector<Row> all = rows("video_chunk");
  EXPECT_EQ(all[0].deletedAt, kStart);
  EXPECT_EQ(all[0].tombstoneReason, "retention");
  EXPECT_EQ(all[1].deletedAt, kStart + 1000);
  EXPECT_FALSE(all[2].tombstoneReason.has_value());

  EXPECT_EQ(eventDetails(), (std::vector<std::string>{
                                "video_chunk " + std::to_string(kStart - 400) + " \u2014 freed 1000000 bytes",
                                "video_chunk " + std::to_string(kStart - 300) + " \u2014 freed 1499999 bytes",
                            }));
  const auto event = pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchOne(c, kStart); });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->capturedWallclock, kStart);
  EXPECT_EQ(lines, (std::vector<std::string>{"retention: aged out 2 item(s), freed 2 MB"}));

  // A second sweep finds the rest within budget and says nothing.
  lines.clear();
  EXPECT_EQ(sweeper({3'500'000, std::nullopt}).sweep(false), RetentionSweepResult{});
  EXPECT_TRUE(lines.empty());
}

TEST_F(RetentionSweeperTest, ExactlyAtBudgetKeepsEverythingAndOneByteOverEvictsTheOldest) {
  addVideo(1, 300);
  addVideo(2, 700);
  EXPECT_EQ(sweeper({1000, std::nullopt}).sweep(false), RetentionSweepResult{});
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(lines.empty());

  EXPECT_EQ(sweeper({999, std::nullopt}).sweep(false), (RetentionSweepResult{true, 1, 300, 0, 0}));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{2}));
  EXPECT_EQ(lines, (std::vector<std::string>{"retention: aged out 1 item(s), freed 0 MB"}));
}

TEST_F(RetentionSweeperTest, UntranscribedAudioIsNeverACandidate) {
  addAudio(1, 5000, false);
  addAudio(2, 400, true);
  addAudio(3, 600, true);
  addAudio(4, 9000, false);
  addVideo(5, 10'000);

  // Even the transcribed ones alone are over this budget; the untranscribed stay anyway.
  const RetentionSweepResult result = sweeper({std::nullopt, 100}).sweep(false);

  EXPECT_EQ(result, (RetentionSweepResult{true, 0, 0, 2, 1000}));
  EXPECT_EQ(liveIds("audio_segment"), (std::vector<int64_t>{1, 4}));
  EXPECT_TRUE(fs::exists(base / "audio/1.m4a"));
  EXPECT_TRUE(fs::exists(base / "audio/4.m4a"));
  EXPECT_FALSE(fs::exists(base / "audio/2.m4a"));
  EXPECT_EQ(eventDetails(), (std::vector<std::string>{"audio_segment 2 \u2014 freed 400 bytes",
                                                      "audio_segment 3 \u2014 freed 600 bytes"}));
  // A video budget was not given: video is left alone.
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{5}));
}

TEST_F(RetentionSweeperTest, AChunkOrSegmentStillBeingWrittenIsNeverEvicted) {
  // The open ones are the oldest rows and far over budget on their own.
  addVideo(1, 9000, std::nullopt, true);
  addVideo(2, 400);
  addAudio(3, 9000, true, true);
  addAudio(4, 400, true);

  EXPECT_EQ(sweeper({100, 100}).sweep(false), (RetentionSweepResult{true, 1, 400, 1, 400}));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{1}));
  EXPECT_EQ(liveIds("audio_segment"), (std::vector<int64_t>{3}));
  EXPECT_TRUE(fs::exists(base / "video/1.mp4"));
  EXPECT_TRUE(fs::exists(base / "audio/3.m4a"));
}

TEST_F(RetentionSweeperTest, OnlyVideoRowsGetATombstoneReasonAndEachBudgetKeepsToItsKind) {
  addVideo(1, 100);
  addVideo(2, 100);
  addAudio(3, 100, true);
  addAudio(4, 100, true);

  EXPECT_EQ(sweeper({100, std::nullopt}).sweep(false), (RetentionSweepResult{true, 1, 100, 0, 0}));
  EXPECT_EQ(liveIds("audio_segment"), (std::vector<int64_t>{3, 4}));

  EXPECT_EQ(sweeper({100, 100}).sweep(false), (RetentionSweepResult{true, 0, 0, 1, 100}));
  const std::vector<Row> audio = rows("audio_segment");
  EXPECT_TRUE(audio[0].deletedAt.has_value());
  EXPECT_EQ(rows("video_chunk")[0].tombstoneReason, "retention");
  // The audio row has no reason column; the query above reads NULL for it, and the schema
  // accepted the update without one.
  EXPECT_FALSE(audio[0].tombstoneReason.has_value());
}

TEST_F(RetentionSweeperTest, AMissingFileMeasuresZeroAndIsStillAgedOut) {
  addVideo(1, -1);  // row without its file
  addVideo(2, 100);
  addVideo(3, 100);

  EXPECT_EQ(sweeper({100, std::nullopt}).sweep(false), (RetentionSweepResult{true, 2, 100, 0, 0}));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{3}));
  EXPECT_EQ(eventDetails(), (std::vector<std::string>{"video_chunk 1 \u2014 freed 0 bytes",
                                                      "video_chunk 2 \u2014 freed 100 bytes"}));
}

TEST_F(RetentionSweeperTest, DryRunCountsWithoutAskingTheGovernorOrChangingAnything) {
  addVideo(1, 2'000'000);
  addVideo(2, 2'000'000);
  addAudio(3, 1'500'000, true);
  addAudio(4, 10, true);
  auto governor = governorReading(kOnBattery);  // would postpone maintenance

  const RetentionSweepResult result = sweeper({2'000'000, 10}, governor).sweep(true);

  EXPECT_EQ(result, (RetentionSweepResult{true, 1, 2'000'000, 1, 1'500'000}));
  EXPECT_EQ(probe->samples, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"retention: would age out 2 item(s), would free 3 MB"}));
  EXPECT_TRUE(fs::exists(base / "video/1.mp4"));
  EXPECT_TRUE(fs::exists(base / "audio/3.m4a"));
  EXPECT_EQ(liveIds("video_chunk").size(), 2u);
  EXPECT_EQ(liveIds("audio_segment").size(), 2u);
  EXPECT_TRUE(eventDetails().empty());
}

TEST_F(RetentionSweeperTest, GovernorPostponementHoldsTheSweepBack) {
  addVideo(1, 100);
  addVideo(2, 100);
  auto governor = governorReading(kOnBattery);

  const RetentionSweepResult result = sweeper({0, 0}, governor).sweep(false);

  RetentionSweepResult expected;
  expected.ranSweep = false;
  EXPECT_EQ(result, expected);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "retention: skipped \u2014 governor postpone(reason: \"on battery\")"}));
  EXPECT_TRUE(fs::exists(base / "video/1.mp4"));
  EXPECT_EQ(liveIds("video_chunk").size(), 2u);
  EXPECT_EQ(governor->snapshot().decisions.at(WorkClass::maintenance), Verdict::postpone("on battery"));
}

TEST_F(RetentionSweeperTest, AnItemWhoseRowCannotBeMarkedIsNotReportedAsAgedOut) {
  addVideo(1, 100);
  addVideo(2, 100);
  addVideo(3, 100);
  addVideo(4, 100);
  pool->write([](DatabaseConnection& c) {
    c.executeScript(
        "CREATE TRIGGER refuse_marking BEFORE UPDATE OF deleted_at ON video_chunk WHEN OLD.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  });

  const RetentionSweepResult result = sweeper({100, std::nullopt}).sweep(false);

  // 1 and 3 were aged out; 2 lost its file but is still live, without an event.
  EXPECT_EQ(result, (RetentionSweepResult{true, 2, 200, 0, 0}));
  EXPECT_FALSE(fs::exists(base / "video/2.mp4"));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(eventDetails(), (std::vector<std::string>{"video_chunk 1 \u2014 freed 100 bytes",
                                                      "video_chunk 3 \u2014 freed 100 bytes"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("removed the file of video_chunk 2 but could not mark it deleted"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("disk I/O error"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "retention: aged out 2 item(s), freed 0 MB");

  // Once marking works again, the next sweep over budget marks the orphaned row first.
  pool->write([](DatabaseConnection& c) { c.executeScript("DROP TRIGGER refuse_marking"); });
  addVideo(5, 100);
  EXPECT_EQ(sweeper({100, std::nullopt}).sweep(false), (RetentionSweepResult{true, 2, 100, 0, 0}));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{5}));
  EXPECT_EQ(eventDetails().at(2), "video_chunk 2 \u2014 freed 0 bytes");
}

TEST_F(RetentionSweeperTest, AFileThatCannotBeRemovedKeepsItsRowLive) {
  // A directory in place of the file: removing it fails whatever the user's rights.
  fs::create_directories(base / "video/stuck.mp4/inner");
  addVideo(1, -1, "video/stuck.mp4");
  addVideo(2, 100);
  addVideo(3, 100);

  const RetentionSweepResult result = sweeper({0, std::nullopt}).sweep(false);

  EXPECT_EQ(result, (RetentionSweepResult{true, 2, 200, 0, 0}));
  EXPECT_EQ(liveIds("video_chunk"), (std::vector<int64_t>{1}));
  EXPECT_TRUE(fs::exists(base / "video/stuck.mp4/inner"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("could not remove the file of video_chunk 1"), std::string::npos) << lines[0];
}

TEST_F(RetentionSweeperTest, PathsOutsideTheBaseFolderAreNeverFollowed) {
  const fs::path mediaBase = base / "media";
  fs::create_directories(mediaBase / "video");
  std::ofstream(base / "precious.txt") << "keep me";
  const std::string absolute = (base / "precious.txt").string();
  addVideo(1, -1, "../precious.txt");
  addVideo(2, -1, absolute);
  addVideo(3, -1, "video/../..");
  addVideo(4, -1, ".");
  std::ofstream(mediaBase / "video/5.mp4") << std::string(100, 'x');
  addVideo(5, -1, "video/5.mp4");

  RetentionSweeper outside(pool, mediaBase, {0, std::nullopt}, nullptr,
                           [this](std::string_view line) { lines.emplace_back(line); },
                           [this] { return clock.fetch_add(1000); });
  const RetentionSweepResult result = outside.sweep(false);

  // The rows age out as missing files would; nothing outside the media folder is measured or
  // removed, and the media folder itself survives.
  EXPECT_EQ(result, (RetentionSweepResult{true, 5, 100, 0, 0}));
  EXPECT_TRUE(fs::exists(base / "precious.txt"));
  EXPECT_TRUE(fs::exists(mediaBase));
  EXPECT_FALSE(fs::exists(mediaBase / "video/5.mp4"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("outside the media folder") != std::string::npos; }),
            4);
}

}  // namespace
}  // namespace orlume
