#include "orlume/AppCore/AudioSelftest.hpp"

#include <algorithm>
#include <cstdio>

#include "OrlumeCore/Common/CommandNumbers.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"

namespace orlume::app {

namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

int64_t count(DatabaseConnection& db, const std::string& sql) {
  return db.scalar<std::optional<int64_t>>(sql).value_or(std::nullopt).value_or(0);
}

}  // namespace

AudioSelftest::AudioSelftest(AudioPlaybackEnv env, WallclockText times, std::ostream& out)
    : env_(std::move(env)), times_(std::move(times)), out_(out) {}

int AudioSelftest::run(const std::vector<std::string>& arguments) {
  const std::optional<std::string> first = arguments.empty() ? std::nullopt : std::optional(arguments[0]);
  const std::optional<std::string> second = arguments.size() > 1 ? std::optional(arguments[1]) : std::nullopt;
  if (first == "stats") {
    stats();
    return 0;
  }
  if (first == "meetings") {
    meetings(second);
    return 0;
  }
  if (first == "timeline") return timeline(second ? parseSignedDecimal(*second) : std::nullopt);
  return decode(first ? parseSignedDecimal(*first) : std::nullopt);
}

void AudioSelftest::stats() {
  env_.reader->read([&](DatabaseConnection& db) {
    const int64_t a = count(db, "SELECT COUNT(*) FROM transcript WHERE deleted_at IS NULL");
    const int64_t b = count(db,
                            "SELECT COUNT(*) FROM transcript t JOIN audio_segment s ON s.id = t.audio_segment_id\n"
                            " WHERE t.deleted_at IS NULL AND s.deleted_at IS NULL AND s.file_path IS NOT NULL");
    const int64_t c = count(db,
                            "SELECT COUNT(*) FROM transcript t JOIN audio_segment s ON s.id = t.audio_segment_id\n"
                            " WHERE t.deleted_at IS NULL AND s.deleted_at IS NOT NULL");
    const int64_t d = count(db,
                            "SELECT COUNT(*) FROM transcript t JOIN audio_segment s ON s.id = t.audio_segment_id\n"
                            " WHERE t.deleted_at IS NULL AND s.deleted_at IS NULL AND s.file_path IS NULL");
    const int64_t e = count(db,
                            "SELECT COUNT(*) FROM transcript t LEFT JOIN audio_segment s ON s.id = t.audio_segment_id\n"
                            " WHERE t.deleted_at IS NULL AND s.id IS NULL");
    const int64_t f = count(db, "SELECT COUNT(*) FROM audio_segment WHERE deleted_at IS NULL AND file_path IS NOT NULL");
    const int64_t g = count(db, "SELECT COUNT(*) FROM audio_segment WHERE deleted_at IS NOT NULL");
    out_ << "transcripts: " << a << " live \u2014 segment live+file: " << b << ", tombstoned: " << c
         << ", live-but-pathless: " << d << ", dangling (no segment row): " << e << "\n";
    out_ << "audio_segment: " << f << " live with file, " << g << " tombstoned\n";
    if (const auto sample = db.scalar<int64_t>("SELECT id FROM audio_segment WHERE deleted_at IS NOT NULL LIMIT 1")) {
      out_ << "sample tombstoned segment (for testing the aged-out path): " << *sample << "\n";
    }

    out_ << "live segments with file, by day (transcribed / not):\n";
    db.forEach(
        "SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d,\n"
        "       SUM(transcribed) AS t, SUM(1 - transcribed) AS u\n"
        "  FROM audio_segment\n"
        " WHERE deleted_at IS NULL AND file_path IS NOT NULL\n"
        " GROUP BY d ORDER BY d",
        [&](Statement& row) {
          out_ << "  " << row.get<std::string>("d") << ": " << row.get<int64_t>("t") << " transcribed, "
               << row.get<int64_t>("u") << " untranscribed\n";
        });

    out_ << "playable utterances by day:\n";
    db.forEach(
        "SELECT date(t.captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d, COUNT(*) c\n"
        "  FROM transcript t JOIN audio_segment s ON s.id = t.audio_segment_id\n"
        " WHERE t.deleted_at IS NULL AND s.deleted_at IS NULL AND s.file_path IS NOT NULL\n"
        " GROUP BY d ORDER BY d",
        [&](Statement& row) { out_ << "  " << row.get<std::string>("d") << ": " << row.get<int64_t>("c") << "\n"; });

    out_ << "recent meetings \u2014 transcript lines vs playable (the UI's exact join):\n";
    db.forEach(
        "SELECT m.id, m.start_wallclock AS sw, m.end_wallclock AS ew,\n"
        "       COALESCE(m.user_title, m.title, 'untitled') AS title,\n"
        "       (SELECT COUNT(*) FROM transcript t\n"
        "         WHERE t.deleted_at IS NULL\n"
        "           AND t.captured_wallclock >= m.start_wallclock\n"
        "           AND t.captured_wallclock <= m.end_wallclock) AS lines,\n"
        "       (SELECT COUNT(*) FROM transcript t\n"
        "         JOIN audio_segment seg ON seg.id = t.audio_segment_id\n"
        "          AND seg.deleted_at IS NULL AND seg.file_path IS NOT NULL\n"
        "         WHERE t.deleted_at IS NULL\n"
        "           AND t.captured_wallclock >= m.start_wallclock\n"
        "           AND t.captured_wallclock <= m.end_wallclock) AS playable\n"
        "  FROM meeting m\n"
        " WHERE m.deleted_at IS NULL AND m.state != 'dismissed'\n"
        " ORDER BY m.start_wallclock DESC LIMIT 8",
        [&](Statement& row) {
          out_ << "  " << times_.format(row.get<int64_t>("sw"), "EEE d MMM HH:mm") << " \""
               << row.get<std::string>("title") << "\": " << row.get<int64_t>("lines") << " lines, "
               << row.get<int64_t>("playable") << " playable\n";
        });

    out_ << "echo-flagged transcripts (#153): "
         << count(db, "SELECT COUNT(*) FROM transcript WHERE echo_of IS NOT NULL") << "\n";

    out_ << "transcription jobs by state:\n";
    db.forEach(
        "SELECT state, COUNT(*) c, MIN(attempts) amin, MAX(attempts) amax\n"
        "  FROM job WHERE type = 'transcription' GROUP BY state",
        [&](Statement& row) {
          out_ << "  " << row.get<std::string>("state") << ": " << row.get<int64_t>("c") << " (attempts "
               << row.get<int64_t>("amin") << "\u2013" << row.get<int64_t>("amax") << ")\n";
        });
    if (const auto error = db.scalar<std::string>(
            "SELECT last_error FROM job\n"
            " WHERE type = 'transcription' AND last_error IS NOT NULL\n"
            " ORDER BY id DESC LIMIT 1")) {
      out_ << "  most recent error: " << firstGraphemes(*error, 200) << "\n";
    }

    out_ << "parked jobs by (type, last_error):\n";
    db.forEach(
        "SELECT type, COALESCE(last_error, '<null>') AS e, COUNT(*) c\n"
        "  FROM job WHERE state = 'parked' GROUP BY type, e ORDER BY c DESC LIMIT 12",
        [&](Statement& row) {
          out_ << "  " << row.get<std::string>("type") << " | " << firstGraphemes(row.get<std::string>("e"), 80)
               << " | " << row.get<int64_t>("c") << "\n";
        });

    out_ << "recent tombstone reasons (capture_state_event):\n";
    db.forEach(
        "SELECT kind, COUNT(*) c FROM capture_state_event\n"
        " WHERE kind IN ('retention_evicted', 'user_forget') GROUP BY kind",
        [&](Statement& row) { out_ << "  " << row.get<std::string>("kind") << ": " << row.get<int64_t>("c") << "\n"; });
  });
}

void AudioSelftest::meetings(const std::optional<std::string>& day) {
  std::string sql =
      "SELECT id, start_wallclock AS s, end_wallclock AS e, tz_offset AS tz, confidence,\n"
      "       detect_reason, end_reason, state, mic_seconds, system_seconds, turn_count\n"
      "  FROM meeting WHERE deleted_at IS NULL";
  if (day) sql += " AND date(start_wallclock / 1000000000, 'unixepoch', 'localtime') = ?";
  sql += "\n ORDER BY start_wallclock";
  constexpr const char* kFormat = "EEE d MMM HH:mm:ss";

  env_.reader->read([&](DatabaseConnection& db) {
    std::optional<int64_t> previousEnd;
    bool any = false;
    const auto onRow = [&](Statement& row) {
      any = true;
      const int64_t s = row.get<int64_t>("s");
      const int64_t e = row.get<int64_t>("e");
      if (previousEnd && s - *previousEnd <= meetingGapLineNanos) {
        const auto between = [&](const char* source) {
          return db.scalar<std::optional<int64_t>>(
                       std::string("SELECT COUNT(*) FROM transcript WHERE deleted_at IS NULL\n   AND source = '") +
                           source + "' AND captured_wallclock > ? AND captured_wallclock < ?",
                       *previousEnd, s)
              .value_or(std::nullopt)
              .value_or(0);
        };
        const int64_t mic = between("microphone");
        const int64_t system = between("system");
        out_ << "  \u2514\u2500 gap to next: " << fixed(static_cast<double>(s - *previousEnd) / 1e9, 0)
             << "s \u2014 utterances inside it: " << mic << " mic, " << system << " system\n";
      }
      out_ << "meeting " << row.get<int64_t>("id") << ": " << times_.format(s, kFormat) << " \u2192 "
           << times_.format(e, kFormat) << " (" << (e - s) / 60'000'000'000 << "min) [" << row.get<std::string>("state")
           << "]\n";
      out_ << "  detect: " << row.get<std::string>("detect_reason") << " (conf "
           << fixed(row.get<double>("confidence"), 2) << ")"
           << " \u00b7 end: " << row.get<std::string>("end_reason") << " \u00b7 you "
           << static_cast<int64_t>(row.get<double>("mic_seconds")) << "s / them "
           << static_cast<int64_t>(row.get<double>("system_seconds")) << "s / " << row.get<int64_t>("turn_count")
           << " turns\n";
      previousEnd = e;
    };
    if (day) {
      db.forEach(sql, onRow, *day);
    } else {
      db.forEach(sql, onRow);
    }
    if (!any) out_ << "no meetings" << (day ? " on " + *day : std::string()) << "\n";
  });
}

int AudioSelftest::timeline(std::optional<int64_t> anchor) {
  if (!anchor) {
    anchor = env_.reader->read([](DatabaseConnection& db) {
      return db.scalar<int64_t>(
          "SELECT t.captured_wallclock FROM transcript t\n"
          "  JOIN audio_segment s ON s.id = t.audio_segment_id\n"
          " WHERE t.deleted_at IS NULL AND s.deleted_at IS NULL AND s.file_path IS NOT NULL\n"
          " ORDER BY t.captured_wallclock DESC LIMIT 1");
    });
  }
  if (!anchor) {
    out_ << "selftest-audio timeline: no playable utterance to anchor on\n";
    return 1;
  }
  const std::vector<SegmentRef> covering = AudioPlaybackPath::coveringSegments(env_, *anchor);
  if (covering.empty()) {
    out_ << "selftest-audio timeline FAILED \u2014 no covering segment at " << *anchor << "\n";
    return 1;
  }
  for (const SegmentRef& segment : covering) {
    // Each copy is gone before the next load: at most one decrypted file at a time.
    LoadedAudio loaded = AudioPlaybackPath::load(env_, segment.id);
    const double offset = static_cast<double>(*anchor - segment.start) / 1e9;
    out_ << "covering " << segment.source << " segment " << segment.id << ": span "
         << fixed(static_cast<double>(segment.end - segment.start) / 1e9, 1) << "s, file "
         << fixed(loaded.durationSeconds(), 1) << "s, offset " << fixed(offset, 1) << "s "
         << (offset < loaded.durationSeconds() ? "OK" : "PAST FILE END") << "\n";
    loaded.cleanup();
  }
  const int64_t lastEnd =
      std::max_element(covering.begin(), covering.end(), [](const SegmentRef& a, const SegmentRef& b) {
        return a.end < b.end;
      })->end;
  if (const std::optional<SegmentRef> next = AudioPlaybackPath::nextSegment(env_, lastEnd)) {
    const int64_t gap = next->start - lastEnd;
    out_ << "next seam: " << next->source << " segment " << next->id << ", gap "
         << fixed(static_cast<double>(gap) / 1e9, 1) << "s "
         << (gap <= stitchGapNanos ? "(stitches)" : "(stops \u2014 silence too long)") << "\n";
  } else {
    out_ << "next seam: none (end of recorded audio)\n";
  }
  return 0;
}

int AudioSelftest::decode(std::optional<int64_t> segmentId) {
  const bool chosen = segmentId.has_value();
  double seekTarget = 0;
  if (!chosen) {
    const auto latest = env_.reader->read([](DatabaseConnection& db) -> std::optional<std::pair<int64_t, double>> {
      std::optional<std::pair<int64_t, double>> found;
      db.forEach(
          std::string("SELECT t.audio_segment_id AS seg, t.start_ms AS sms\n"
                      "  FROM transcript t\n"
                      "  JOIN audio_segment s ON s.id = t.audio_segment_id\n"
                      " WHERE t.deleted_at IS NULL AND s.deleted_at IS NULL AND s.file_path IS NOT NULL\n"
                      " ORDER BY t.captured_wallclock DESC\n"
                      " LIMIT 1"),
          [&](Statement& row) {
            const auto startMs = row.get<std::optional<int64_t>>("sms");
            found.emplace(row.get<int64_t>("seg"), startMs ? static_cast<double>(*startMs) / 1000.0 : 0.0);
          });
      return found;
    });
    if (!latest) {
      out_ << "selftest-audio: no transcribed segment with a retained file found \u2014 nothing to test\n";
      return 1;
    }
    segmentId = latest->first;
    seekTarget = latest->second;
  }
  std::optional<LoadedAudio> loaded;
  try {
    loaded.emplace(AudioPlaybackPath::load(env_, *segmentId));
  } catch (const PlaybackError& error) {
    out_ << "selftest-audio FAILED \u2014 segment " << *segmentId << ": " << error.reason() << "\n";
    return 1;
  }
  if (chosen) {
    if (loaded->durationSeconds() > 0) loaded->setCurrentTime(0);
  } else if (seekTarget < loaded->durationSeconds()) {
    loaded->setCurrentTime(seekTarget);
  }
  out_ << "decode OK \u2014 segment " << *segmentId << ": " << fixed(loaded->durationSeconds(), 1) << "s, "
       << loaded->channels() << "ch, seek to " << fixed(seekTarget, 1)
       << "s works; vault path exercised: " << (env_.vault ? "encrypted (decrypt-to-temp)" : "plaintext") << "\n";
  loaded->cleanup();
  return 0;
}

}  // namespace orlume::app
