#include "OrlumeCore/Meetings/MeetingStore.hpp"

#include <cmath>
#include <set>
#include <stdexcept>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

constexpr int64_t kDayNanos = 86'400'000'000'000;
// A line without usable times counts as this long.
constexpr int64_t kFallbackUtteranceMs = 2000;

struct RowBounds {
  int64_t id = 0;
  int64_t start = 0;
  int64_t end = 0;
  int64_t startMono = 0;
  int64_t endMono = 0;
  int64_t boot = 0;
  int64_t tz = 0;
  std::optional<std::string> userTitle;
};

struct LiveRow {
  int64_t id = 0;
  std::string state;
};

struct Evidence {
  double mic = 0;
  double system = 0;
  int64_t turns = 0;
  int64_t speakers = 0;
};

std::vector<MeetingUtterance> loadUtterances(DatabaseConnection& c, int64_t since) {
  std::vector<MeetingUtterance> utterances;
  c.forEach(
      "SELECT source, boot_session, captured_monotonic, captured_wallclock, tz_offset,\n"
      "       start_ms, end_ms, speaker_id\n"
      "  FROM transcript\n"
      " WHERE deleted_at IS NULL AND echo_of IS NULL AND captured_wallclock >= ?\n"
      " ORDER BY captured_wallclock",
      [&](Statement& row) {
        const auto source = row.get<std::optional<std::string>>(0);
        const auto channel = source ? meetingChannelFromString(*source) : std::nullopt;
        if (!channel) return;
        const auto startMs = row.get<std::optional<int64_t>>(5);
        const auto endMs = row.get<std::optional<int64_t>>(6);
        const int64_t durationMs = startMs && endMs && *startMs < *endMs ? *endMs - *startMs : kFallbackUtteranceMs;
        const int64_t wallclock = row.get<int64_t>(3);
        utterances.emplace_back(*channel, row.get<int64_t>(1), row.get<int64_t>(2), wallclock,
                                wallclock + durationMs * 1'000'000, row.get<int64_t>(4),
                                row.get<std::optional<int64_t>>(7));
      },
      since);
  return utterances;
}

std::vector<AppSample> loadAppSamples(DatabaseConnection& c, int64_t since) {
  std::vector<AppSample> samples;
  c.forEach(
      "SELECT captured_wallclock, app_bundle_id FROM moment\n"
      " WHERE deleted_at IS NULL AND captured_wallclock >= ?\n"
      " ORDER BY captured_wallclock",
      [&](Statement& row) { samples.emplace_back(row.get<int64_t>(0), row.get<std::optional<std::string>>(1)); },
      since);
  return samples;
}

std::vector<int64_t> loadEpisodeCuts(DatabaseConnection& c, int64_t since) {
  std::vector<int64_t> cuts;
  c.forEach(
      "SELECT start_wallclock, end_wallclock FROM episode\n"
      " WHERE end_wallclock >= ?",
      [&](Statement& row) {
        cuts.push_back(row.get<int64_t>(0));
        cuts.push_back(row.get<int64_t>(1));
      },
      since);
  return cuts;
}

// The live row of any state that overlaps the span by at least half of the shorter of the two;
// of several, the one with the largest overlap (the first on a tie).
std::optional<LiveRow> bestOverlap(DatabaseConnection& c, const MeetingSpan& span) {
  std::optional<LiveRow> best;
  int64_t bestOverlap = 0;
  c.forEach(
      "SELECT id, state, start_wallclock, end_wallclock FROM meeting\n"
      " WHERE deleted_at IS NULL\n"
      "   AND end_wallclock > ? AND start_wallclock < ?",
      [&](Statement& row) {
        const int64_t start = row.get<int64_t>(2);
        const int64_t end = row.get<int64_t>(3);
        const int64_t overlap = std::min(span.endWallclock, end) - std::max(span.startWallclock, start);
        const int64_t shorter = std::min(span.endWallclock - span.startWallclock, end - start);
        if (shorter < 1 || static_cast<double>(overlap) / static_cast<double>(shorter) < 0.5) return;
        if (best && overlap <= bestOverlap) return;
        best = LiveRow{row.get<int64_t>(0), row.get<std::string>(1)};
        bestOverlap = overlap;
      },
      span.startWallclock, span.endWallclock);
  return best;
}

std::optional<RowBounds> bounds(DatabaseConnection& c, int64_t id) {
  std::optional<RowBounds> found;
  c.forEach(
      "SELECT id, start_wallclock AS s, end_wallclock AS e, start_monotonic AS sm,\n"
      "       end_monotonic AS em, boot_session AS b, tz_offset AS tz, user_title AS ut\n"
      "  FROM meeting WHERE id = ? AND deleted_at IS NULL",
      [&](Statement& row) {
        found = RowBounds{row.get<int64_t>("id"),  row.get<int64_t>("s"),  row.get<int64_t>("e"),
                          row.get<int64_t>("sm"),  row.get<int64_t>("em"), row.get<int64_t>("b"),
                          row.get<int64_t>("tz"), row.get<std::optional<std::string>>("ut")};
      },
      id);
  return found;
}

// Speech seconds per channel, channel changes and distinct remote speakers of the live lines
// captured from `start` to `end`, both inclusive.
Evidence evidence(DatabaseConnection& c, int64_t start, int64_t end) {
  double mic = 0;
  double system = 0;
  int64_t turns = 0;
  std::set<int64_t> speakers;
  std::optional<std::optional<std::string>> previous;
  c.forEach(
      "SELECT source, start_ms, end_ms, speaker_id FROM transcript\n"
      " WHERE deleted_at IS NULL AND echo_of IS NULL\n"
      "   AND captured_wallclock >= ? AND captured_wallclock <= ?\n"
      " ORDER BY captured_wallclock",
      [&](Statement& row) {
        const auto source = row.get<std::optional<std::string>>(0);
        const auto startMs = row.get<std::optional<int64_t>>(1);
        const auto endMs = row.get<std::optional<int64_t>>(2);
        const double seconds =
            startMs && endMs && *startMs < *endMs ? static_cast<double>(*endMs - *startMs) / 1000.0 : 2.0;
        if (source == "microphone") {
          mic += seconds;
        } else {
          system += seconds;
          if (const auto speaker = row.get<std::optional<int64_t>>(3)) speakers.insert(*speaker);
        }
        if (previous && *previous != source) ++turns;
        previous = source;
      },
      start, end);
  return {std::round(mic * 10.0) / 10.0, std::round(system * 10.0) / 10.0, turns,
          static_cast<int64_t>(speakers.size())};
}

bool merge(DatabaseConnection& c, int64_t a, int64_t b, int64_t stamp) {
  if (a == b) return false;
  const auto first = bounds(c, a);
  if (!first) return false;
  const auto second = bounds(c, b);
  if (!second) return false;
  const RowBounds& survivor = second->start < first->start ? *second : *first;
  const RowBounds& donor = second->start < first->start ? *first : *second;
  const int64_t mergedEnd = std::max(survivor.end, donor.end);
  const int64_t mergedEndMono = survivor.boot == donor.boot ? std::max(survivor.endMono, donor.endMono) : survivor.endMono;
  const Evidence ev = evidence(c, survivor.start, mergedEnd);
  c.execute(
      "UPDATE meeting SET\n"
      "   end_wallclock = ?, end_monotonic = ?, state = 'confirmed',\n"
      "   user_title = COALESCE(user_title, ?),\n"
      "   mic_seconds = ?, system_seconds = ?, turn_count = ?, speaker_count = ?,\n"
      "   detect_reason = detect_reason || '+manual_merge',\n"
      "   title = NULL, summary = NULL, synthesized_at = NULL, synthesis_model = NULL,\n"
      "   detected_at = ?\n"
      " WHERE id = ?",
      mergedEnd, mergedEndMono, donor.userTitle, ev.mic, ev.system, ev.turns, ev.speakers, stamp, survivor.id);
  c.execute("UPDATE meeting SET deleted_at = ? WHERE id = ?", stamp, donor.id);
  return true;
}

bool split(DatabaseConnection& c, int64_t id, int64_t at, int64_t stamp) {
  const auto m = bounds(c, id);
  if (!m || !(m->start < at && at < m->end)) return false;
  const Evidence left = evidence(c, m->start, at - 1);
  const Evidence right = evidence(c, at, m->end);
  const int64_t splitMono = m->startMono + (at - m->start);
  c.execute(
      "UPDATE meeting SET\n"
      "   end_wallclock = ?, end_monotonic = ?, state = 'confirmed',\n"
      "   mic_seconds = ?, system_seconds = ?, turn_count = ?, speaker_count = ?,\n"
      "   detect_reason = detect_reason || '+manual_split',\n"
      "   title = NULL, summary = NULL, synthesized_at = NULL, synthesis_model = NULL,\n"
      "   detected_at = ?\n"
      " WHERE id = ?",
      at - 1, splitMono - 1, left.mic, left.system, left.turns, left.speakers, stamp, m->id);
  c.execute(
      "INSERT INTO meeting\n"
      "  (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock,\n"
      "   tz_offset, confidence, detect_reason, end_reason, mic_seconds, system_seconds,\n"
      "   turn_count, speaker_count, detected_at, state)\n"
      "VALUES (?,?,?,?,?,?,1.0,'manual_split','user_split',?,?,?,?,?,'confirmed')",
      m->boot, splitMono, m->endMono, at, m->end, m->tz, right.mic, right.system, right.turns, right.speakers, stamp);
  return true;
}

Meeting meetingFrom(Statement& row) {
  Meeting m;
  m.id = row.get<int64_t>("id");
  m.startWallclock = row.get<int64_t>("start_wallclock");
  m.endWallclock = row.get<int64_t>("end_wallclock");
  m.tzOffset = row.get<int64_t>("tz_offset");
  m.confidence = row.get<double>("confidence");
  m.detectReason = row.get<std::string>("detect_reason");
  m.endReason = row.get<std::string>("end_reason");
  m.dominantAppBundleId = row.get<std::optional<std::string>>("dominant_app_bundle_id");
  m.micSeconds = row.get<double>("mic_seconds");
  m.systemSeconds = row.get<double>("system_seconds");
  m.turnCount = row.get<int64_t>("turn_count");
  m.speakerCount = row.get<int64_t>("speaker_count");
  m.state = row.get<std::string>("state");
  m.userTitle = row.get<std::optional<std::string>>("user_title");
  m.title = row.get<std::optional<std::string>>("title");
  m.summary = row.get<std::optional<std::string>>("summary");
  return m;
}

}  // namespace

std::string Meeting::displayTitle() const {
  if (userTitle && !userTitle->empty()) return *userTitle;
  if (title && !title->empty()) return *title;
  return "Meeting";
}

MeetingStore::MeetingStore(std::shared_ptr<DatabaseWriter> dbPool, MeetingDetector detector, Clock now)
    : dbPool_(std::move(dbPool)),
      detector_(std::move(detector)),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })) {}

MeetingStore::RefreshResult MeetingStore::refresh(int64_t horizonDays) const {
  const int64_t now = now_();
  int64_t horizon = 0;
  int64_t since = 0;
  if (__builtin_mul_overflow(horizonDays, kDayNanos, &horizon) || __builtin_sub_overflow(now, horizon, &since)) {
    throw std::out_of_range("a horizon of " + std::to_string(horizonDays) + " days is too long");
  }
  return dbPool_->write([&](DatabaseConnection& c) {
    const std::vector<MeetingSpan> spans =
        detector_.detect(loadUtterances(c, since), loadAppSamples(c, since), loadEpisodeCuts(c, since));
    RefreshResult result;
    result.detected = static_cast<int64_t>(spans.size());
    std::set<int64_t> touched;
    for (const MeetingSpan& span : spans) {
      if (const auto live = bestOverlap(c, span)) {
        touched.insert(live->id);
        // A confirmed or dismissed row absorbs the span unchanged.
        if (live->state != "candidate") continue;
        c.execute(
            "UPDATE meeting SET\n"
            "   boot_session=?, start_monotonic=?, end_monotonic=?,\n"
            "   start_wallclock=?, end_wallclock=?, tz_offset=?,\n"
            "   confidence=?, detect_reason=?, end_reason=?,\n"
            "   dominant_app_bundle_id=?, mic_seconds=?, system_seconds=?,\n"
            "   turn_count=?, speaker_count=?, detected_at=?\n"
            " WHERE id=?",
            span.bootSession, span.startMonotonic, span.endMonotonic, span.startWallclock, span.endWallclock,
            span.tzOffset, span.confidence, span.detectReason, span.endReason, span.dominantAppBundleId,
            span.micSeconds, span.systemSeconds, span.turnCount, span.speakerCount, now, live->id);
        ++result.updated;
        continue;
      }
      c.execute(
          "INSERT INTO meeting\n"
          "  (boot_session, start_monotonic, end_monotonic, start_wallclock,\n"
          "   end_wallclock, tz_offset, confidence, detect_reason, end_reason,\n"
          "   dominant_app_bundle_id, mic_seconds, system_seconds, turn_count,\n"
          "   speaker_count, detected_at, state)\n"
          "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'candidate')",
          span.bootSession, span.startMonotonic, span.endMonotonic, span.startWallclock, span.endWallclock,
          span.tzOffset, span.confidence, span.detectReason, span.endReason, span.dominantAppBundleId,
          span.micSeconds, span.systemSeconds, span.turnCount, span.speakerCount, now);
      touched.insert(c.lastInsertRowId());
      ++result.inserted;
    }
    std::vector<int64_t> stale;
    c.forEach(
        "SELECT id FROM meeting\n"
        " WHERE deleted_at IS NULL AND state = 'candidate'\n"
        "   AND start_wallclock >= ?",
        [&](Statement& row) {
          const int64_t id = row.get<int64_t>(0);
          if (!touched.contains(id)) stale.push_back(id);
        },
        since);
    for (const int64_t id : stale) c.execute("UPDATE meeting SET deleted_at=? WHERE id=?", now, id);
    result.tombstoned = static_cast<int64_t>(stale.size());
    return result;
  });
}

bool MeetingStore::apply(const control::MeetingCommand& command) const {
  using Action = control::MeetingCommand::Action;
  const int64_t stamp = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    switch (command.action) {
      case Action::confirm:
        c.execute("UPDATE meeting SET state = 'confirmed' WHERE id = ? AND deleted_at IS NULL", command.meetingId);
        return c.changes() > 0;
      case Action::dismiss:
        c.execute("UPDATE meeting SET state = 'dismissed' WHERE id = ? AND deleted_at IS NULL", command.meetingId);
        return c.changes() > 0;
      case Action::rename: {
        const std::optional<std::string> title =
            command.title && !command.title->empty() ? command.title : std::nullopt;
        c.execute("UPDATE meeting SET user_title = ? WHERE id = ? AND deleted_at IS NULL", title, command.meetingId);
        return c.changes() > 0;
      }
      case Action::merge:
        return command.otherId.has_value() && merge(c, command.meetingId, *command.otherId, stamp);
      case Action::split:
        return command.at.has_value() && split(c, command.meetingId, *command.at, stamp);
    }
    return false;
  });
}

std::vector<Meeting> MeetingStore::meetings(int64_t limit, bool includeDismissed) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Meeting> found;
    c.forEach(
        "SELECT * FROM meeting\n"
        " WHERE deleted_at IS NULL\n"
        "   AND (? OR state != 'dismissed')\n"
        " ORDER BY start_wallclock DESC\n"
        " LIMIT ?",
        [&](Statement& row) { found.push_back(meetingFrom(row)); }, includeDismissed, limit);
    return found;
  });
}

std::vector<MeetingStore::Titled> MeetingStore::titled(const std::string& substring) const {
  const std::string pattern = "%" + substring + "%";
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Titled> found;
    c.forEach(
        "SELECT id, title, user_title AS ut, summary, start_wallclock AS s, tz_offset AS tz FROM meeting\n"
        " WHERE (title LIKE ? OR user_title LIKE ?) AND deleted_at IS NULL AND state != 'dismissed'\n"
        " ORDER BY start_wallclock DESC",
        [&](Statement& row) {
          found.push_back({row.get<int64_t>("id"), row.get<std::optional<std::string>>("title"),
                           row.get<std::optional<std::string>>("ut"), row.get<std::optional<std::string>>("summary"),
                           row.get<int64_t>("s"), row.get<int64_t>("tz")});
        },
        pattern, pattern);
    return found;
  });
}

std::vector<MeetingStore::Titled> MeetingStore::recent(int64_t limit) const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Titled> found;
    c.forEach(
        "SELECT id, title, user_title AS ut, start_wallclock AS s, tz_offset AS tz FROM meeting\n"
        " WHERE deleted_at IS NULL AND state != 'dismissed'\n"
        " ORDER BY start_wallclock DESC LIMIT ?",
        [&](Statement& row) {
          found.push_back({row.get<int64_t>("id"), row.get<std::optional<std::string>>("title"),
                           row.get<std::optional<std::string>>("ut"), std::nullopt, row.get<int64_t>("s"),
                           row.get<int64_t>("tz")});
        },
        limit);
    return found;
  });
}

bool MeetingStore::clearSynthesis(int64_t id) const {
  return dbPool_->write([&](DatabaseConnection& c) {
    c.execute(
        "UPDATE meeting SET title = NULL, summary = NULL, synthesized_at = NULL, synthesis_model = NULL\n"
        " WHERE id = ?",
        id);
    return c.changes() > 0;
  });
}

int64_t MeetingStore::clearInstructionEchoTitles() const {
  return dbPool_->write([](DatabaseConnection& c) {
    c.execute(
        "UPDATE meeting SET title = NULL, summary = NULL, synthesized_at = NULL, synthesis_model = NULL\n"
        " WHERE title LIKE '%words naming what this meeting%'");
    return c.changes();
  });
}

std::optional<int64_t> MeetingStore::newestTranscriptId() const {
  return dbPool_->read([](DatabaseConnection& c) {
    return c.scalar<std::optional<int64_t>>("SELECT MAX(id) FROM transcript WHERE deleted_at IS NULL")
        .value_or(std::nullopt);
  });
}

}  // namespace orlume
