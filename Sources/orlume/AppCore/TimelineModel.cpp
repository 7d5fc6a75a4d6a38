#include "orlume/AppCore/TimelineModel.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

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

std::optional<std::string> firstOf(const std::set<std::string, std::less<>>& kinds, std::span<const KindLabel> table) {
  // The table's order decides when a gap holds several kinds of one set, so the same gap always
  // reads the same.
  for (const KindLabel& entry : table) {
    if (kinds.contains(entry.kind)) return std::string(entry.reason);
  }
  return std::nullopt;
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

// The label of a transcript line's speaker: "You" for the microphone, the speaker's name, "Them"
// without a speaker, else "Speaker N" numbered in order of first appearance within the window.
std::string speakerLabel(bool isMic, const std::optional<std::string>& name, std::optional<int64_t> speakerId,
                         std::map<int64_t, int>& numbering) {
  if (isMic) return "You";
  if (name && !name->empty()) return *name;
  if (!speakerId) return "Them";
  const auto [entry, added] = numbering.try_emplace(*speakerId, static_cast<int>(numbering.size()) + 1);
  (void)added;
  return "Speaker " + std::to_string(entry->second);
}

bool covers(const std::vector<TimelineModel::Span>& list, int64_t t) {
  return std::any_of(list.begin(), list.end(), [t](const TimelineModel::Span& s) { return s.start <= t && t <= s.end; });
}

}  // namespace

TimelineModel::TimelineModel(OpenReader openReader, std::shared_ptr<AppExecutor> executor, Log log)
    : openReader_(std::move(openReader)), executor_(std::move(executor)), log_(std::move(log)) {}

void TimelineModel::load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan) {
  const uint64_t generation = ++generation_;
  const int64_t start = center - halfSpan;
  const int64_t end = center + halfSpan;
  executor_->inBackground([this, alive = liveness_.watch(), executor = executor_, openReader = openReader_,
                           reader = reader_, generation, start, end, displayId, ticks = std::move(ticks)]() mutable {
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
    std::optional<Raw> raw;
    std::string failure;
    try {
      raw = fetchRaw(*reader, start, end, displayId);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    executor->onMain([this, alive, generation, start, end, ticks = std::move(ticks), reader = std::move(reader),
                      raw = std::move(raw), failure = std::move(failure)]() mutable {
      if (Liveness::isAlive(alive)) finishRead(generation, start, end, std::move(ticks), std::move(reader), std::move(raw), failure);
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

void TimelineModel::finishRead(uint64_t generation, int64_t start, int64_t end, std::vector<Tick> ticks,
                               std::shared_ptr<DatabaseReader> reader, std::optional<Raw> raw, const std::string& failure) {
  if (!reader_) reader_ = std::move(reader);
  if (!raw) log_("Orlume timeline: window read FAILED: " + failure);
  // An older load that finishes late would show lists of a window no longer asked for.
  if (generation != generation_) return;
  State next;
  next.windowStart = start;
  next.windowEnd = end;
  next.ticks = std::move(ticks);
  next.loaded = true;
  if (raw) {
    apply(*raw, start, end, next);
  } else {
    // The earlier window's lists would be drawn as if they were this window's: show none.
    next.readError = "Couldn't read this window \u2014 " + failure;
  }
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
    return raw;
  });
}

void TimelineModel::apply(const Raw& raw, int64_t start, int64_t end, State& state) {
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
  for (int64_t t : raw.moments) momentPairs.emplace_back(t, t);
  const std::vector<Interval> captured = coalesce(std::move(momentPairs), momentJoinNanos);
  state.capturedSpans = spans(captured);
  state.videoSpans = spans(coalesce(raw.chunks, videoJoinNanos));
  state.agedOutSpans = spans(coalesce(raw.agedOut, videoJoinNanos));
  state.audioSpans = spans(coalesce(raw.audio, audioJoinNanos));
  state.audioAgedOutSpans = spans(coalesce(raw.audioAged, audioJoinNanos));

  state.utterances.clear();
  std::map<int64_t, int> numbering;
  for (const Raw::Line& line : raw.utterances) {
    const bool isMic = line.source == "microphone";
    state.utterances.push_back({.id = line.id,
                                .t = line.wallclock,
                                .text = line.text,
                                .isMic = isMic,
                                .speakerName = line.speakerName,
                                .who = speakerLabel(isMic, line.speakerName, line.speakerId, numbering)});
  }
  state.gaps = classifyGaps(captured, start, end, raw.events);
}

TimelineModel::FrameAvailability TimelineModel::availability(int64_t at) const {
  if (covers(state_.videoSpans, at)) return FrameAvailability::videoFrame;
  if (covers(state_.agedOutSpans, at)) return FrameAvailability::agedOutFrame;
  if (covers(state_.capturedSpans, at)) return FrameAvailability::capturedWithoutFrame;
  return FrameAvailability::notCaptured;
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
                                                            int64_t windowEnd, const std::vector<Event>& events) {
  std::stable_sort(coverage.begin(), coverage.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
  std::vector<Gap> gaps;
  const auto emit = [&](int64_t a, int64_t b) {
    std::set<std::string, std::less<>> kinds;
    for (const auto& [t, kind] : events) {
      if (a <= t && t <= b) kinds.insert(kind);
    }
    Gap gap{.id = freshIdentifier(), .start = a, .end = b, .kind = GapKind::gap, .reason = {}};
    if (std::optional<std::string> reason = firstOf(kinds, kExcludedKinds)) {
      gap.kind = GapKind::excluded;
      gap.reason = *reason;
    } else if (std::optional<std::string> idle = firstOf(kinds, kIdleKinds)) {
      gap.kind = GapKind::idle;
      gap.reason = *idle;
    } else {
      gap.kind = GapKind::gap;
      gap.reason = kinds.contains("paused") ? "paused" : "no capture";
    }
    gaps.push_back(std::move(gap));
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
