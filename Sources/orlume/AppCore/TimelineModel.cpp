#include "orlume/AppCore/TimelineModel.hpp"

#include "orlume/AppCore/BrowseModels.hpp"

#include <algorithm>
#include <span>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "orlume/AppCore/RecallModels.hpp"

namespace orlume::app {

namespace {

constexpr const char* kMoments =
    "SELECT captured_wallclock FROM moment\n"
    " WHERE deleted_at IS NULL AND (display_id IS ? OR ? IS NULL)\n"
    "   AND captured_wallclock >= ? AND captured_wallclock <= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kLiveChunks =
    "SELECT captured_wallclock, COALESCE(ended_wallclock, ?) AS e\n"
    "  FROM video_chunk\n"
    " WHERE deleted_at IS NULL\n"
    "   AND (display_id IS ? OR ? IS NULL)\n"
    "   AND captured_wallclock <= ?\n"
    "   AND COALESCE(ended_wallclock, ?) >= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kOpenChunks =
    "SELECT captured_wallclock FROM video_chunk\n"
    " WHERE deleted_at IS NULL AND ended_wallclock IS NULL\n"
    "   AND (display_id IS ? OR ? IS NULL)\n"
    "   AND captured_wallclock <= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kAgedOutChunks =
    "SELECT captured_wallclock, COALESCE(ended_wallclock, ?) AS e\n"
    "  FROM video_chunk\n"
    " WHERE deleted_at IS NOT NULL AND tombstone_reason = 'retention'\n"
    "   AND (display_id IS ? OR ? IS NULL)\n"
    "   AND captured_wallclock <= ? AND COALESCE(ended_wallclock, ?) >= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kLiveAudio =
    "SELECT captured_wallclock, COALESCE(ended_wallclock, ?) AS e\n"
    "  FROM audio_segment\n"
    " WHERE deleted_at IS NULL AND file_path IS NOT NULL\n"
    "   AND captured_wallclock <= ? AND COALESCE(ended_wallclock, ?) >= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kDeletedAudio =
    "SELECT captured_wallclock, COALESCE(ended_wallclock, ?) AS e\n"
    "  FROM audio_segment\n"
    " WHERE deleted_at IS NOT NULL\n"
    "   AND captured_wallclock <= ? AND COALESCE(ended_wallclock, ?) >= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kTranscript =
    "SELECT t.id, t.captured_wallclock AS wc, t.text, t.source,\n"
    "       t.speaker_id AS sid, s.name AS speaker\n"
    "  FROM transcript t\n"
    "  LEFT JOIN speaker s ON s.id = t.speaker_id AND s.deleted_at IS NULL\n"
    " WHERE t.deleted_at IS NULL AND t.echo_of IS NULL\n"
    "   AND t.captured_wallclock >= ? AND t.captured_wallclock <= ?\n"
    " ORDER BY t.captured_wallclock\n"
    " LIMIT 3000";
constexpr const char* kEvents =
    "SELECT captured_wallclock, kind FROM capture_state_event\n"
    " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock <= ?\n"
    " ORDER BY captured_wallclock";
constexpr const char* kDisplays =
    "SELECT DISTINCT vc.display_id AS did, d.label AS label, d.width_px AS w, d.height_px AS h\n"
    "  FROM video_chunk vc LEFT JOIN display d ON d.id = vc.display_id\n"
    " WHERE vc.deleted_at IS NULL AND vc.captured_wallclock <= ? AND COALESCE(vc.ended_wallclock, ?) >= ?\n"
    " ORDER BY vc.display_id";

// The state in force at the window's start: the last change of the capture state before it.
// The kinds listed are those that change the state (changesState below).
constexpr const char* kStateBefore =
    "SELECT kind FROM capture_state_event\n"
    " WHERE deleted_at IS NULL AND captured_wallclock < ?\n"
    "   AND kind IN ('app_excluded', 'password_field_skipped', 'screen_locked', 'fullscreen_skipped',\n"
    "                'user_forget', 'idle_skipped', 'duplicate_frame', 'governor_postponed',\n"
    "                'thermal_throttled', 'paused', 'resumed', 'started', 'screen_recording_denied')\n"
    " ORDER BY captured_wallclock DESC LIMIT 1";
// The first instant anything was recorded, deleted rows included: what retention or the user
// removed was recorded all the same.
constexpr const char* kFirstRecord =
    "SELECT MIN(t) FROM (\n"
    "  SELECT MIN(captured_wallclock) AS t FROM moment\n"
    "  UNION ALL SELECT MIN(captured_wallclock) FROM capture_state_event\n"
    "  UNION ALL SELECT MIN(captured_wallclock) FROM audio_segment\n"
    "  UNION ALL SELECT MIN(captured_wallclock) FROM video_chunk)";

struct KindLabel {
  std::string_view kind;
  std::string_view reason;
};
constexpr KindLabel kExcludedKinds[] = {{"app_excluded", "excluded app"},
                                        {"password_field_skipped", "password field"},
                                        {"screen_locked", "screen locked"},
                                        {"fullscreen_skipped", "fullscreen"},
                                        {"user_forget", "forgotten"}};
constexpr KindLabel kIdleKinds[] = {{"idle_skipped", "idle"},
                                    {"duplicate_frame", "unchanged"},
                                    {"governor_postponed", "throttled"},
                                    {"thermal_throttled", "thermal"}};
// Changes of the capture state besides the skip reasons above: each one holds until the next.
// Capturing again ("resumed", "started") or without permission leaves a stretch without moments
// a plain gap.
constexpr std::string_view kOtherStateKinds[] = {"paused", "resumed", "started", "screen_recording_denied"};

bool changesState(std::string_view kind) {
  const auto in = [kind](std::span<const KindLabel> table) {
    return std::any_of(table.begin(), table.end(), [kind](const KindLabel& e) { return e.kind == kind; });
  };
  return in(kExcludedKinds) || in(kIdleKinds) ||
         std::find(std::begin(kOtherStateKinds), std::end(kOtherStateKinds), kind) != std::end(kOtherStateKinds);
}

// How a stretch in the given state is named; no state known is a plain gap.
std::pair<TimelineModel::GapKind, std::string> nameOf(const std::optional<std::string>& state) {
  using GapKind = TimelineModel::GapKind;
  if (state) {
    for (const KindLabel& entry : kExcludedKinds) {
      if (entry.kind == *state) return {GapKind::excluded, std::string(entry.reason)};
    }
    for (const KindLabel& entry : kIdleKinds) {
      if (entry.kind == *state) return {GapKind::idle, std::string(entry.reason)};
    }
    if (*state == "paused") return {GapKind::gap, "paused"};
  }
  return {GapKind::gap, "no capture"};
}

// Pairs as known at `now`: those starting later are dropped, the rest end by then, and one that
// thereby ends before the window's start (a recording still open, read for a later window) no
// longer meets the window.
std::vector<TimelineModel::Interval> knownBy(const std::vector<TimelineModel::Interval>& pairs, int64_t start,
                                             int64_t now) {
  std::vector<TimelineModel::Interval> out;
  out.reserve(pairs.size());
  for (const auto& [s, e] : pairs) {
    const int64_t end = std::min(e, now);
    if (s <= now && end >= start) out.emplace_back(s, end);
  }
  return out;
}

std::vector<TimelineModel::Span> spans(const std::vector<TimelineModel::Interval>& pairs) {
  std::vector<TimelineModel::Span> out;
  out.reserve(pairs.size());
  for (const auto& [start, end] : pairs) out.push_back({freshIdentifier(), start, end});
  return out;
}

std::vector<TimelineModel::Interval> intervals(DatabaseConnection& db, const char* sql, auto... args) {
  std::vector<TimelineModel::Interval> pairs;
  db.forEach(sql, [&](Statement& row) { pairs.emplace_back(row.get<int64_t>(0), row.get<int64_t>(1)); }, args...);
  return pairs;
}

bool covers(const std::vector<TimelineModel::Span>& list, int64_t t) {
  return std::any_of(list.begin(), list.end(), [t](const TimelineModel::Span& s) { return s.start <= t && t <= s.end; });
}

}  // namespace

TimelineModel::TimelineModel(OpenReader openReader, std::shared_ptr<AppExecutor> executor, Log log, Clock now)
    : openReader_(std::move(openReader)),
      executor_(std::move(executor)),
      log_(std::move(log)),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })) {}

void TimelineModel::load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan) {
  const uint64_t generation = ++generation_;
  const int64_t start = center - halfSpan;
  const int64_t end = center + halfSpan;
  // The moment the window is known at: whatever the read finds after it is left out, so a window
  // reaching into the future ends here rather than at its end.
  const int64_t now = now_();
  executor_->inBackground([this, alive = liveness_.watch(), executor = executor_, openReader = openReader_,
                           reader = reader_, generation, start, end, now, displayId, ticks = std::move(ticks)]() mutable {
    if (!reader) {
      try {
        reader = openReader();
      } catch (const std::exception& error) {
        executor->onMain([this, alive, generation, reason = std::string(error.what())] {
          if (Liveness::isAlive(alive)) finishOpenFailure(generation, reason);
        });
        return;
      }
    }
    // The lists are derived here too, away from the main thread: a whole day holds tens of
    // thousands of moments.
    State next;
    next.windowStart = start;
    next.windowEnd = end;
    next.ticks = std::move(ticks);
    next.loaded = true;
    next.until = std::clamp(now, start, end);
    bool succeeded = false;
    std::string failure;
    try {
      apply(fetchRaw(*reader, start, end, displayId), start, end, now, next);
      succeeded = true;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    executor->onMain([this, alive, generation, reader = std::move(reader), next = std::move(next), succeeded,
                      failure = std::move(failure)]() mutable {
      if (Liveness::isAlive(alive)) finishRead(generation, std::move(reader), std::move(next), succeeded, failure);
    });
  });
}

void TimelineModel::finishOpenFailure(uint64_t generation, const std::string& reason) {
  log_("Orlume timeline: opening reader FAILED: " + reason);
  if (generation != generation_) return;
  State next = state_;
  next.readError = "Couldn't open the memory database \u2014 " + reason;
  next.loaded = true;
  publish(std::move(next));
}

void TimelineModel::finishRead(uint64_t generation, std::shared_ptr<DatabaseReader> reader, State next, bool succeeded,
                               const std::string& failure) {
  if (!reader_) reader_ = std::move(reader);
  if (!succeeded) log_("Orlume timeline: window read FAILED: " + failure);
  // An older load that finishes late would show lists of a window no longer asked for.
  if (generation != generation_) return;
  // On failure the earlier window's lists would be drawn as if they were this window's: the
  // new window shows none.
  if (!succeeded) next.readError = "Couldn't read this window \u2014 " + failure;
  publish(std::move(next));
}

void TimelineModel::publish(State next) {
  state_ = std::move(next);
  observers_.notify();
}

TimelineModel::Raw TimelineModel::fetchRaw(DatabaseReader& reader, int64_t start, int64_t end,
                                           std::optional<int64_t> displayId) {
  return reader.read([&](DatabaseConnection& db) {
    Raw raw;
    db.forEach(kMoments, [&](Statement& row) { raw.moments.push_back(row.get<int64_t>(0)); }, displayId, displayId,
               start, end);
    raw.chunks = intervals(db, kLiveChunks, end, displayId, displayId, end, end, start);
    db.forEach(kOpenChunks, [&](Statement& row) { raw.openChunkStarts.push_back(row.get<int64_t>(0)); }, displayId,
               displayId, end);
    raw.agedOut = intervals(db, kAgedOutChunks, end, displayId, displayId, end, end, start);
    raw.audio = intervals(db, kLiveAudio, end, end, end, start);
    raw.audioAged = intervals(db, kDeletedAudio, end, end, end, start);
    db.forEach(
        kTranscript,
        [&](Statement& row) {
          raw.utterances.push_back({.id = row.get<int64_t>("id"),
                                    .wallclock = row.get<int64_t>("wc"),
                                    .text = row.get<std::string>("text"),
                                    .source = row.get<std::string>("source"),
                                    .speakerId = row.get<std::optional<int64_t>>("sid"),
                                    .speakerName = row.get<std::optional<std::string>>("speaker")});
        },
        start, end);
    db.forEach(kEvents, [&](Statement& row) { raw.events.emplace_back(row.get<int64_t>(0), row.get<std::string>(1)); },
               start, end);
    db.forEach(
        kDisplays,
        [&](Statement& row) {
          raw.displays.push_back({.id = row.get<std::optional<int64_t>>("did"),
                                  .label = row.get<std::optional<std::string>>("label"),
                                  .width = row.get<std::optional<int64_t>>("w"),
                                  .height = row.get<std::optional<int64_t>>("h")});
        },
        end, end, start);
    db.forEach(kStateBefore, [&](Statement& row) { raw.stateBefore = row.get<std::string>(0); }, start);
    db.forEach(kFirstRecord, [&](Statement& row) { raw.firstRecord = row.get<std::optional<int64_t>>(0); });
    return raw;
  });
}

void TimelineModel::apply(const Raw& raw, int64_t start, int64_t end, int64_t now, State& state) {
  state.until = std::clamp(now, start, end);
  state.availableDisplays.clear();
  for (size_t i = 0; i < raw.displays.size(); ++i) {
    const Raw::Display& row = raw.displays[i];
    DisplayOption option{.id = row.id.value_or(-1), .displayId = row.id, .label = {}, .detail = {}};
    if (row.label) {
      option.label = *row.label;
    } else {
      option.label = row.id ? "Display " + std::to_string(i + 1) : "Main";
    }
    if (row.width && row.height) option.detail = std::to_string(*row.width) + "\u00D7" + std::to_string(*row.height);
    state.availableDisplays.push_back(std::move(option));
  }

  std::vector<Interval> momentPairs;
  momentPairs.reserve(raw.moments.size());
  for (int64_t t : raw.moments) {
    if (t <= now) momentPairs.emplace_back(t, t);
  }
  const std::vector<Interval> captured = coalesce(std::move(momentPairs), momentJoinNanos);
  state.capturedSpans = spans(captured);
  // A chunk or segment still being written reads as reaching the window's end: it reaches now.
  state.videoSpans = spans(coalesce(knownBy(raw.chunks, start, now), videoJoinNanos));
  state.agedOutSpans = spans(coalesce(knownBy(raw.agedOut, start, now), videoJoinNanos));
  state.openVideoStarts.clear();
  for (int64_t chunkStart : raw.openChunkStarts) {
    if (chunkStart <= now) state.openVideoStarts.push_back(chunkStart);
  }
  state.audioSpans = spans(coalesce(knownBy(raw.audio, start, now), audioJoinNanos));
  state.audioAgedOutSpans = spans(coalesce(knownBy(raw.audioAged, start, now), audioJoinNanos));

  state.utterances.clear();
  SpeakerNumbering numbering;
  for (const Raw::Line& line : raw.utterances) {
    const bool isMic = line.source == "microphone";
    state.utterances.push_back({.id = line.id,
                                .t = line.wallclock,
                                .text = line.text,
                                .isMic = isMic,
                                .speakerName = line.speakerName,
                                .who = resolveSpeakerLabel(isMic, line.speakerName, line.speakerId, numbering)});
  }
  // Nothing ever recorded reads as "recorded from the end of time on".
  const GapHistory history{.stateBefore = raw.stateBefore,
                           .recordedSince = raw.firstRecord.value_or(std::numeric_limits<int64_t>::max())};
  state.gaps = classifyGaps(captured, start, state.until, raw.events, history);
}

TimelineModel::FrameAvailability TimelineModel::availability(int64_t at) const {
  if (covers(state_.videoSpans, at)) return FrameAvailability::videoFrame;
  if (covers(state_.agedOutSpans, at)) return FrameAvailability::agedOutFrame;
  if (covers(state_.capturedSpans, at)) return FrameAvailability::capturedWithoutFrame;
  return FrameAvailability::notCaptured;
}

bool TimelineModel::soundAt(int64_t at) const {
  return covers(state_.audioSpans, at) || covers(state_.audioAgedOutSpans, at);
}

std::optional<int64_t> TimelineModel::videoClosesBy(int64_t at) const {
  if (availability(at) != FrameAvailability::videoFrame) return std::nullopt;
  // A display's open chunk is its last one, so the open chunk that starts last by `at` holds it.
  std::optional<int64_t> holder;
  for (int64_t chunkStart : state_.openVideoStarts) {
    if (chunkStart <= at && (!holder || chunkStart > *holder)) holder = chunkStart;
  }
  if (!holder) return std::nullopt;
  return HEVCChunkWriter::latestCloseNanos(*holder);
}

std::vector<TimelineModel::Interval> TimelineModel::coalesce(std::vector<Interval> pairs, int64_t joinTolerance) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
  std::vector<Interval> merged;
  for (const Interval& pair : pairs) {
    // Saturating: an open end near the top of the range must not wrap and swallow nothing.
    if (!merged.empty() && (merged.back().second > INT64_MAX - joinTolerance ||
                            pair.first <= merged.back().second + joinTolerance)) {
      merged.back().second = std::max(merged.back().second, pair.second);
    } else {
      merged.push_back(pair);
    }
  }
  return merged;
}

std::optional<std::string> TimelineModel::label(std::string_view kind) {
  for (const KindLabel& entry : kExcludedKinds) {
    if (entry.kind == kind) return std::string(entry.reason);
  }
  for (const KindLabel& entry : kIdleKinds) {
    if (entry.kind == kind) return std::string(entry.reason);
  }
  return std::nullopt;
}

std::vector<TimelineModel::Gap> TimelineModel::classifyGaps(std::vector<Interval> coverage, int64_t windowStart,
                                                            int64_t windowEnd, const std::vector<Event>& events,
                                                            const GapHistory& history) {
  std::stable_sort(coverage.begin(), coverage.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
  // The changes of state in time order; an event that changes no state says nothing of a gap.
  std::vector<std::pair<int64_t, std::string_view>> changes;
  for (const auto& [t, kind] : events) {
    if (changesState(kind)) changes.emplace_back(t, kind);
  }
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Gap> gaps;
  const auto emit = [&](int64_t a, int64_t b) {
    // The state in force at a: the last change at or before it, else what came before the window.
    std::optional<std::string> state = history.stateBefore;
    auto next = changes.begin();
    for (; next != changes.end() && next->first <= a; ++next) state = std::string(next->second);
    // The stretch cut where the state changes and where recording began.
    std::vector<Gap> pieces;
    const auto piece = [&](int64_t from, int64_t to, const std::optional<std::string>& in) {
      if (from >= to) return;
      auto [kind, reason] = nameOf(in);
      if (history.recordedSince && to <= *history.recordedSince) {
        kind = GapKind::nothingRecorded;
        reason = "nothing recorded";
      }
      if (!pieces.empty() && pieces.back().kind == kind && pieces.back().reason == reason) {
        pieces.back().end = to;
      } else {
        pieces.push_back({.id = {}, .start = from, .end = to, .kind = kind, .reason = std::move(reason)});
      }
    };
    std::vector<int64_t> cuts;
    for (auto it = next; it != changes.end() && it->first < b; ++it) cuts.push_back(it->first);
    if (history.recordedSince && a < *history.recordedSince && *history.recordedSince < b) {
      cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), *history.recordedSince), *history.recordedSince);
    }
    int64_t from = a;
    for (int64_t cut : cuts) {
      piece(from, cut, state);
      for (; next != changes.end() && next->first <= cut; ++next) state = std::string(next->second);
      from = std::max(from, cut);
    }
    piece(from, b, state);
    if (pieces.empty()) pieces.push_back({.id = {}, .start = a, .end = b, .kind = GapKind::gap, .reason = "no capture"});
    // A piece too short to see, such as the tick between the last capture and the skip that
    // follows it, goes to its neighbour: the one after it at the start, else the one before.
    std::vector<Gap> merged;
    for (size_t i = 0; i < pieces.size(); ++i) {
      Gap& p = pieces[i];
      // In unsigned arithmetic: the difference of two ordered instants always fits there.
      const bool shortPiece = static_cast<uint64_t>(p.end) - static_cast<uint64_t>(p.start) <
                              static_cast<uint64_t>(minimumGapNanos);
      if (shortPiece && merged.empty() && i + 1 < pieces.size()) {
        pieces[i + 1].start = p.start;
        continue;
      }
      if (shortPiece && !merged.empty()) {
        merged.back().end = p.end;
        continue;
      }
      if (!merged.empty() && merged.back().kind == p.kind && merged.back().reason == p.reason) {
        merged.back().end = p.end;
      } else {
        merged.push_back(std::move(p));
      }
    }
    for (Gap& g : merged) {
      g.id = freshIdentifier();
      gaps.push_back(std::move(g));
    }
  };
  // The stretch b − a is compared without subtracting, so windows spanning most of the 64-bit
  // range cannot overflow.
  const auto longEnough = [](int64_t a, int64_t b) { return a < b && b - minimumGapNanos >= a; };
  int64_t cursor = windowStart;
  for (const auto& [s, e] : coverage) {
    if (longEnough(cursor, s)) emit(cursor, s);
    cursor = std::max(cursor, e);
  }
  if (longEnough(cursor, windowEnd)) emit(cursor, windowEnd);
  return gaps;
}

}  // namespace orlume::app
