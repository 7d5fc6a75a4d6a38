// A small store for the summary tests: moments, screen text, frame labels, entities, meetings
// and summary rows written as their pipelines write them, and UTC calendars and instants.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

inline constexpr int64_t kSecond = 1'000'000'000;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;
inline constexpr int64_t kDay = 24 * kHour;
// 2025-03-14 00:00 UTC, a Friday.
inline constexpr int64_t kDayStart = 1'741'910'400 * kSecond;

inline std::unique_ptr<icu::Calendar> calendarIn(const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
  return calendar;
}

class SummariesFixture {
 public:
  SummariesFixture() : db_(OrlumeStore::openWriter(folder_ / "orlume.sqlite", std::nullopt)) {}

  std::shared_ptr<DatabasePool> db() const { return db_; }
  std::filesystem::path databaseURL() const { return folder_ / "orlume.sqlite"; }

  void addMoment(int64_t at, std::optional<std::string> frameLocator = std::nullopt,
                 std::optional<int64_t> sceneClassifiedAt = std::nullopt) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, "
                "frame_locator, scene_classified_at) VALUES (?,?,?,?,?,?,?)",
                at, at, at, int64_t{0}, "org.example.editor", frameLocator, sceneClassifiedAt);
    });
  }

  // Screen text read from the moment at `at` (the moment is created with it).
  void addScreen(int64_t at, const std::string& text, std::optional<std::string> app = "org.example.editor",
                 std::optional<std::string> title = "notes.txt", std::optional<int64_t> enrichedAt = int64_t{1}) {
    addMoment(at);
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id, window_title, enriched_at) VALUES (?,?,?,?,?,?,?,?,?)",
                at, at, at, at, int64_t{0}, text, app, title, enrichedAt);
    });
  }

  void addScene(int64_t momentId, const std::string& label, int64_t classifiedAt = 1, int rank = 0) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO scene_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, label, "
                "confidence, rank, classified_at) VALUES (?,?,?,?,?,?,?,?)",
                momentId, momentId, momentId, int64_t{0}, label, 0.9, rank, classifiedAt);
    });
  }

  void addEntity(const std::string& kind, const std::string& name, int64_t firstSeen, int64_t mentions) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
                "mention_count) VALUES (?,?,?,?,?,?,?)",
                kind, name, kind + ":" + name, firstSeen, firstSeen, int64_t{0}, mentions);
    });
  }

  struct Meeting {
    int64_t start;
    int64_t end;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<int64_t> synthesizedAt = int64_t{1};
    std::string state = "candidate";
    int64_t speakers = 2;
  };

  int64_t addMeeting(const Meeting& m) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, confidence, detect_reason, end_reason, mic_seconds, system_seconds, turn_count, "
                "speaker_count, detected_at, state, title, summary, synthesized_at) "
                "VALUES (1, 0, 0, ?, ?, 0, 0.9, 'test', 'test', 10, 10, 6, ?, 0, ?, ?, ?, ?)",
                m.start, m.end, m.speakers, m.state, m.title, m.summary, m.synthesizedAt);
      return c.lastInsertRowId();
    });
  }

  // Reads one value of the summary row (period, key).
  template <class T>
  std::optional<T> summaryColumn(const std::string& column, const std::string& period, const std::string& key) {
    return db_->read([&](DatabaseConnection& c) {
      return c.scalar<std::optional<T>>("SELECT " + column + " FROM summary WHERE period = ? AND period_key = ?",
                                        period, key)
          .value_or(std::nullopt);
    });
  }

  int64_t count(const std::string& sql) {
    return db_->read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }

 private:
  TemporaryDirectory folder_;
  std::shared_ptr<DatabasePool> db_;
};

}  // namespace orlume::testing
