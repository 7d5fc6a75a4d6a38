// A small store for the search tests: rows of screen text, transcripts, summaries, moments and
// scene labels written as the capture, speech and summary pipelines write them, and vector
// tables filled with the test's own vectors the way the embedding store lays them out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class SearchFixtureStore {
 public:
  SearchFixtureStore() : SearchFixtureStore(std::filesystem::path()) {}
  // A store at `database` (made with its folders) instead of in a folder of its own.
  explicit SearchFixtureStore(const std::filesystem::path& database)
      : database_(database.empty() ? folder_ / "orlume.sqlite" : database),
        db_((std::filesystem::create_directories(database_.parent_path()),
             OrlumeStore::openWriter(database_, std::nullopt))) {}

  std::shared_ptr<DatabasePool> db() const { return db_; }

  struct Moment {
    int64_t id;
    int64_t monotonic = 0;
    int64_t bootSession = 1;
    std::optional<std::string> app = "org.example.editor";
    std::optional<std::string> windowTitle = "notes.txt";
    std::optional<int64_t> displayId{};
    std::optional<std::string> frameLocator{};
    int tzOffset = 3600;
  };

  void addMoment(const Moment& m) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, "
                "window_title, display_id, frame_locator, boot_session) VALUES (?,?,?,?,?,?,?,?,?)",
                m.id, m.monotonic, m.id, m.tzOffset, m.app, m.windowTitle, m.displayId, m.frameLocator, m.bootSession);
    });
  }

  // A moment and the text read from its frame (the observation takes the moment's id).
  void addScreen(int64_t id, const std::string& text, const std::optional<std::string>& app = "org.example.editor",
                 const std::optional<std::string>& frameLocator = std::nullopt) {
    addMoment(Moment{.id = id, .monotonic = id, .app = app, .frameLocator = frameLocator});
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id, window_title, display_id, frame_locator) VALUES (?,?,?,?,?,?,?,?,?,?)",
                id, id, id, id, 3600, text, app, "notes.txt", std::nullopt, frameLocator);
    });
  }

  void addScene(int64_t momentId, const std::string& label, int rank, bool deleted = false) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO scene_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, label, "
                "confidence, rank, classified_at, deleted_at) VALUES (?,?,?,?,?,?,?,?,?)",
                momentId, momentId, momentId, 3600, label, 0.9, rank, momentId,
                deleted ? std::optional<int64_t>(1) : std::nullopt);
    });
  }

  struct Line {
    int64_t id;
    std::string text;
    std::string source = "microphone";
    int64_t monotonic = 0;
    int64_t bootSession = 1;
    int tzOffset = -18000;
  };

  // A transcript line and, when missing, the audio segment it belongs to.
  void addTranscript(const Line& line) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT OR IGNORE INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                "transcribed, boot_session) VALUES (?,?,?,?,?,1,?)",
                kSegmentId, line.source, int64_t{0}, kSegmentId, line.tzOffset, line.bootSession);
      c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "source, boot_session) VALUES (?,?,?,?,?,?,?,?)",
                line.id, kSegmentId, line.monotonic, line.id, line.tzOffset, line.text, line.source, line.bootSession);
    });
  }

  // Returns the summary's id.
  int64_t addSummary(const std::string& period, int64_t start, const std::string& text) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
                "VALUES (?,?,?,?,?,?)",
                period, period + std::to_string(start), start, start + 86'400'000'000'000, 7200, text);
      return c.lastInsertRowId();
    });
  }

  struct SummaryRow {
    std::string period = "daily";
    std::string periodKey;
    int64_t start = 0;
    int64_t end = 0;
    std::optional<std::string> text{};
    std::optional<double> coverageRatio{};
    std::optional<std::string> gaps{};
    int tzOffset = 7200;
  };

  // Returns the summary's id.
  int64_t addSummary(const SummaryRow& row) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, coverage_ratio, "
                "gaps, summary) VALUES (?,?,?,?,?,?,?,?)",
                row.period, row.periodKey, row.start, row.end, row.tzOffset, row.coverageRatio, row.gaps, row.text);
      return c.lastInsertRowId();
    });
  }

  // An entity as the extractor records it: its name lower-cased as the normalised name.
  void addEntity(int64_t id, const std::string& name, const std::string& nameNorm, int64_t mentions) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
                "mention_count) VALUES (?,?,?,?,?,?,?,?)",
                id, "person", name, nameNorm, int64_t{1}, int64_t{2}, 0, mentions);
    });
  }

  void softDelete(const std::string& table, int64_t id) {
    db_->write([&](DatabaseConnection& c) { c.execute("UPDATE " + table + " SET deleted_at = 1 WHERE id = ?", id); });
  }

  // The three vector tables, as the embedding store lays them out.
  void createVectorTables(int dimensions) {
    EmbeddingStore(db_).prepare(HashingEmbeddingEngine("fixture-d" + std::to_string(dimensions), dimensions, {}));
  }

  // The three vector tables as stores kept them before they were laid out in partitions, in
  // place of any there are.
  void createUnpartitionedVectorTables(int dimensions) {
    db_->write([&](DatabaseConnection& c) {
      for (const EmbeddingStore::Source source : EmbeddingStore::allSources()) {
        const std::string table(EmbeddingStore::vectorTable(source));
        c.executeScript("DROP TABLE IF EXISTS " + table);
        c.executeScript("CREATE VIRTUAL TABLE " + table + " USING vec0(embedding float[" +
                        std::to_string(dimensions) + "])");
      }
    });
  }

  // Written as the embedding jobs write it, or, into a table of the older layout, as they did.
  void addVector(const std::string& table, int64_t rowId, const std::vector<float>& vector) {
    db_->write([&](DatabaseConnection& c) {
      for (const EmbeddingStore::Source source : EmbeddingStore::allSources()) {
        if (EmbeddingStore::vectorTable(source) != table) continue;
        if (EmbeddingStore::isPartitioned(source, c)) {
          EmbeddingStore::insert(source, rowId, VectorMath::blob(vector), c);
        } else {
          c.execute("INSERT INTO " + table + " (rowid, embedding) VALUES (?, ?)", rowId, VectorMath::blob(vector));
        }
      }
    });
  }

  std::shared_ptr<DatabaseReadOnlyPool> reader() const {
    return OrlumeStore::openReader(database_, std::nullopt);
  }

  static constexpr int64_t kSegmentId = 5'000;

 private:
  TemporaryDirectory folder_;
  std::filesystem::path database_;
  std::shared_ptr<DatabasePool> db_;
};

}  // namespace orlume::testing
