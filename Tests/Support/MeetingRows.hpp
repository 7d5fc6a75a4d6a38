// A small store for the meeting tests: transcript lines of the two channels, speakers, screen
// moments, activity episodes and meeting rows written as their pipelines write them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class MeetingRows {
 public:
  static constexpr int64_t second = 1'000'000'000;

  explicit MeetingRows(std::shared_ptr<DatabasePool> db) : db_(std::move(db)) {
    db_->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (1, 'system', 0, 0, 0)");
    });
  }

  // One transcript line heard at `at` for `lengthMs`; returns its id.
  int64_t line(const std::string& source, int64_t at, int64_t lengthMs, const std::string& text = "words",
               std::optional<int64_t> speakerId = std::nullopt, int64_t boot = 1) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO transcript (audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "source, start_ms, end_ms, boot_session, speaker_id) VALUES (1, ?, ?, 3600, ?, ?, 0, ?, ?, ?)",
                at - monotonicOffset, at, text, source, lengthMs, boot, speakerId);
      return c.lastInsertRowId();
    });
  }

  // `pairs` exchanges of 8 s of remote speech and 4 s of the user, 20 s apart, then a last remote
  // line: it lasts 20 * pairs + 8 s.
  void conversation(int64_t start, int pairs, std::optional<int64_t> speakerId = std::nullopt, int64_t boot = 1) {
    for (int i = 0; i <= pairs; ++i) {
      const int64_t at = start + i * 20 * second;
      line("system", at, 8000, "remote " + std::to_string(i), speakerId, boot);
      if (i < pairs) line("microphone", at + 10 * second, 4000, "mine " + std::to_string(i), std::nullopt, boot);
    }
  }

  int64_t speaker(const std::optional<std::string>& name, bool deleted = false) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO speaker (name, kind, created_wallclock, deleted_at) VALUES (?, 'remote', 0, ?)", name,
                deleted ? std::optional<int64_t>(1) : std::nullopt);
      return c.lastInsertRowId();
    });
  }

  void moment(int64_t at, const std::optional<std::string>& app) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (captured_monotonic, captured_wallclock, tz_offset, app_bundle_id) "
                "VALUES (?, ?, 3600, ?)",
                at, at, app);
    });
  }

  void episode(int64_t start, int64_t end) {
    db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, moment_count, start_reason, end_reason, created_at) VALUES (1, 0, 0, ?, ?, 0, 1, 'a', 'b', 0)",
                start, end);
    });
  }

  struct Row {
    int64_t start = 0;
    int64_t end = 0;
    std::string state = "candidate";
    std::optional<std::string> userTitle{};
    std::optional<std::string> title{};
    std::optional<std::string> summary{};
    std::optional<int64_t> synthesizedAt{};
    std::optional<std::string> app{};
    int64_t speakers = 0;
    std::string detectReason = "concurrent_voice";
    int64_t boot = 1;
    int64_t tzOffset = 3600;
  };

  int64_t meeting(const Row& m) {
    return db_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, confidence, detect_reason, end_reason, dominant_app_bundle_id, mic_seconds, "
                "system_seconds, turn_count, speaker_count, detected_at, state, user_title, title, summary, "
                "synthesized_at, synthesis_model) "
                "VALUES (?, ?, ?, ?, ?, ?, 0.65, ?, 'stream_end', ?, 20.5, 48.9, 10, ?, 0, ?, ?, ?, ?, ?, ?)",
                m.boot, m.start - monotonicOffset, m.end - monotonicOffset, m.start, m.end, m.tzOffset, m.detectReason,
                m.app, m.speakers, m.state, m.userTitle, m.title, m.summary, m.synthesizedAt,
                m.synthesizedAt ? std::optional<std::string>("earlier-model") : std::nullopt);
      return c.lastInsertRowId();
    });
  }

  template <class T>
  T value(const std::string& sql, int64_t id) {
    return db_->read([&](DatabaseConnection& c) { return *c.scalar<T>(sql, id); });
  }

  int64_t count(const std::string& sql) {
    return db_->read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }

  // Monotonic instants are the wall-clock ones less this.
  static constexpr int64_t monotonicOffset = 1'700'000'000 * second;

 private:
  std::shared_ptr<DatabasePool> db_;
};

}  // namespace orlume::testing
