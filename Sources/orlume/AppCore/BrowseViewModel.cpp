#include "orlume/AppCore/BrowseViewModel.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "OrlumeCore/Search/SearchQuery.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "orlume/AppCore/FullTextPrefixQuery.hpp"

namespace orlume::app {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int kSearchLimit = 200;
// The source key of an opening failure: any successful read proves the database opens again.
constexpr const char* kOpenSource = "open";
// A conversation is a recording in which something was said: a stored segment with at least one
// transcript line. Silent segments (the recorder keeps them too) are not counted, and the day
// list and the week count by this one rule so that they agree.
constexpr const char* kSpokenSegment =
    "deleted_at IS NULL AND EXISTS (SELECT 1 FROM transcript t\n"
    "   WHERE t.audio_segment_id = audio_segment.id AND t.deleted_at IS NULL)";
// A failed send has no read that could succeed in its place: the next successful read or send
// of any kind clears it, so its banner does not stay for the life of the app.
constexpr const char* kMeetingSendSource = "meeting change";
constexpr const char* kSpeakerSendSource = "speaker name";

using Pair = TimelineModel::Interval;

DayGap::Kind kindOf(TimelineModel::GapKind kind) {
  switch (kind) {
    case TimelineModel::GapKind::idle:
      return DayGap::Kind::idle;
    case TimelineModel::GapKind::excluded:
      return DayGap::Kind::excluded;
    case TimelineModel::GapKind::gap:
    case TimelineModel::GapKind::nothingRecorded:  // the week reads no first record: never given
      break;
  }
  return DayGap::Kind::gap;
}

std::vector<DaySpan> spansOf(const std::vector<Pair>& pairs) {
  std::vector<DaySpan> spans;
  spans.reserve(pairs.size());
  for (const auto& [s, e] : pairs) spans.push_back(DaySpan{.start = s, .end = e});
  return spans;
}

std::vector<DayGap> gapsOf(const std::vector<TimelineModel::Gap>& found) {
  std::vector<DayGap> gaps;
  gaps.reserve(found.size());
  for (const TimelineModel::Gap& gap : found) gaps.push_back(DayGap{.start = gap.start, .end = gap.end, .kind = kindOf(gap.kind)});
  return gaps;
}

}  // namespace

std::string_view BrowseViewModel::toString(Mode mode) {
  switch (mode) {
    case Mode::day:
      return "Day";
    case Mode::week:
      return "Week";
    case Mode::people:
      return "Entities";
    case Mode::meetings:
      return "Meetings";
  }
  return "Day";
}

std::optional<BrowseViewModel::Mode> BrowseViewModel::modeFromString(std::string_view text) {
  for (Mode mode : allModes) {
    if (toString(mode) == text) return mode;
  }
  return std::nullopt;
}

BrowseViewModel::BrowseViewModel(Services services) : services_(std::move(services)) {
  selectedDay_ = DayKey::from(services_.now(), *services_.calendar());
}

BrowseViewModel::~BrowseViewModel() = default;

void BrowseViewModel::changed() { observers_.notify(); }

namespace {

// The refreshes re-read the same rows most of the time (once a minute, on every activation):
// a value that reads the same as the one held is not published again, so the views do not
// rebuild and lose their scroll position. Generated ids of spans, gaps and ticks are not part
// of what a value reads as.
bool sameTicks(const std::vector<TimelineModel::Tick>& a, const std::vector<TimelineModel::Tick>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.t == y.t && x.screen == y.screen; });
}

bool sameSpans(const std::vector<DaySpan>& a, const std::vector<DaySpan>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.start == y.start && x.end == y.end; });
}

bool sameDensity(const DayDensity& a, const DayDensity& b) {
  const bool sameGaps = std::equal(a.gaps.begin(), a.gaps.end(), b.gaps.begin(), b.gaps.end(), [](const auto& x, const auto& y) {
    return x.start == y.start && x.end == y.end && x.kind == y.kind;
  });
  return a.day == b.day && sameSpans(a.captured, b.captured) && sameSpans(a.video, b.video) &&
         sameSpans(a.audio, b.audio) && sameGaps && a.hitTimes == b.hitTimes && a.coveredNs == b.coveredNs &&
         a.talkCount == b.talkCount && a.preferredDisplay == b.preferredDisplay && a.until == b.until;
}

bool sameWeek(const std::vector<DayDensity>& a, const std::vector<DayDensity>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameDensity);
}

}  // namespace

void BrowseViewModel::later(Task task) {
  services_.executor->onMain([alive = liveness_.watch(), task = std::move(task)] {
    if (Liveness::isAlive(alive)) task();
  });
}

void BrowseViewModel::afterDelay(std::chrono::milliseconds delay, Task task) {
  services_.executor->onMainAfter(delay.count(), [alive = liveness_.watch(), task = std::move(task)] {
    if (Liveness::isAlive(alive)) task();
  });
}

void BrowseViewModel::failed(std::string source, std::string text) {
  readError_ = std::move(text);
  readErrorSource_ = std::move(source);
  changed();
}

// The banner shows a read failure until the read that failed succeeds again: a success of some
// other read says nothing about it. Opening and sending failures go with any later success.
void BrowseViewModel::clearErrorOf(const std::string& source) {
  if (!readError_) return;
  const bool clearedByAny = readErrorSource_ == kOpenSource || readErrorSource_ == kMeetingSendSource ||
                            readErrorSource_ == kSpeakerSendSource;
  if (readErrorSource_ != source && !clearedByAny) return;
  readError_.reset();
  readErrorSource_.clear();
  changed();
}

void BrowseViewModel::setMode(Mode mode) {
  mode_ = mode;
  changed();
}
void BrowseViewModel::setSelectedPerson(std::optional<PersonSummary> person) {
  selectedPerson_ = std::move(person);
  changed();
}
void BrowseViewModel::setPeopleFilter(std::string filter) {
  peopleFilter_ = std::move(filter);
  changed();
}
void BrowseViewModel::setSelectedMeeting(std::optional<Meeting> meeting) {
  if (!meeting || !selectedMeeting_ || meeting->id != selectedMeeting_->id) ++meetingGeneration_;
  selectedMeeting_ = std::move(meeting);
  changed();
}
DayKey BrowseViewModel::today() const { return DayKey::from(services_.now(), *services_.calendar()); }

void BrowseViewModel::setSelectedDay(DayKey day) {
  selectedDay_ = day;
  changed();
}
void BrowseViewModel::setQuery(std::string query) {
  query_ = std::move(query);
  changed();
}
void BrowseViewModel::setDesiredPlayhead(std::optional<int64_t> playhead) { desiredPlayhead_ = playhead; }

void BrowseViewModel::withReader(std::function<void(std::shared_ptr<DatabaseReader>)> then) {
  if (reader_) {
    then(reader_);
    return;
  }
  services_.executor->inBackground([this, alive = liveness_.watch(), open = services_.openReader,
                                    executor = services_.executor, then = std::move(then)]() mutable {
    std::shared_ptr<DatabaseReader> reader;
    std::string reason;
    try {
      reader = open();
      if (!reader) throw std::runtime_error("no reader");
    } catch (...) {
      reader.reset();
      reason = exceptionText(std::current_exception());
    }
    executor->onMain([this, alive, reader, reason, then = std::move(then)] {
      if (!Liveness::isAlive(alive)) return;
      // Two opens may race; the first kept is the one every later read uses.
      if (reader && !reader_) reader_ = reader;
      if (!reader_) {
        services_.log("Orlume browse: opening reader FAILED: " + reason);
        failed(kOpenSource, "Couldn't open the memory database \u2014 " + reason);
      }
      then(reader_);
    });
  });
}

void BrowseViewModel::runSearch(std::shared_ptr<DatabaseReader> reader, int64_t since, int64_t until,
                                std::function<void(SearchResult)> then) {
  SearchQuery query;
  query.text = FullTextPrefixQuery::toFTS(query_);
  query.mode = SearchMode::keyword;
  query.since = since;
  query.until = until;
  query.limit = kSearchLimit;
  services_.executor->inBackground([alive = liveness_.watch(), reader, query, then = std::move(then),
                                    executor = services_.executor] {
    SearchResult result;
    try {
      result.first = SearchService(reader, nullptr).search(query);
    } catch (...) {
      result.second = std::current_exception();
    }
    executor->onMain([alive, result = std::move(result), then] {
      if (Liveness::isAlive(alive)) then(result);
    });
  });
}

std::optional<DayKey> BrowseViewModel::parseDay(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t dash = text.find('-', start);
    const std::string_view piece = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() != 3) return std::nullopt;
  std::array<int, 3> numbers{};
  for (size_t i = 0; i < 3; ++i) {
    const char* first = pieces[i].data();
    const char* last = first + pieces[i].size();
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, numbers[i]);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
  }
  return DayKey{numbers[0], numbers[1], numbers[2]};
}

void BrowseViewModel::loadDaysWithData(Done done) {
  read<std::vector<std::string>>(
      "the day list",
      [](DatabaseConnection& db) {
        std::vector<std::string> texts;
        // A day whose screen was not recorded (a desktop that shares no screen) but whose sound
        // was is a captured day all the same.
        db.forEach(
            "SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d\n"
            "  FROM moment WHERE deleted_at IS NULL\n"
            "UNION\n"
            "SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d\n"
            "  FROM audio_segment WHERE deleted_at IS NULL\n"
            " ORDER BY d DESC",
            [&](const Statement& row) {
              if (!row.isNull(0)) texts.push_back(row.get<std::string>(0));
            });
        return texts;
      },
      [this, done](std::optional<std::vector<std::string>> texts) {
        std::vector<DayKey> days;
        for (const std::string& text : texts.value_or(std::vector<std::string>{})) {
          if (const auto day = parseDay(text)) days.push_back(*day);
        }
        const DayKey selected = selectedDay_;
        const bool listChanged = days != daysWithData_;
        daysWithData_ = std::move(days);
        if (!daysWithData_.empty() &&
            std::find(daysWithData_.begin(), daysWithData_.end(), selectedDay_) == daysWithData_.end()) {
          selectedDay_ = daysWithData_.front();
        }
        if (listChanged || selectedDay_ != selected) changed();
        loadSummaries([this, done] {
          if (!loadedDays_) {
            loadedDays_ = true;
            changed();
          }
          if (done) done();
        });
      });
}

void BrowseViewModel::loadSummaries(Done done) {
  struct Rows {
    std::vector<std::tuple<std::string, int64_t, int64_t>> hours;
    std::vector<std::pair<std::string, int64_t>> talks;
    std::vector<std::pair<std::string, int64_t>> waiting;
    std::vector<std::string> soundDays;
    bool speechModelMissing = false;
  };
  read<Rows>(
      "the day summaries",
      [probe = services_.speechModelMissing](DatabaseConnection& db) {
        Rows rows;
        rows.speechModelMissing = probe && probe();
        db.forEach(
            "SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d,\n"
            "       CAST(strftime('%H', captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS INTEGER) AS h,\n"
            "       COUNT(*) AS c\n"
            "  FROM moment WHERE deleted_at IS NULL\n"
            " GROUP BY d, h",
            [&](const Statement& row) {
              if (row.isNull(0) || row.isNull(1)) return;
              rows.hours.emplace_back(row.get<std::string>(0), row.get<int64_t>(1), row.get<int64_t>(2));
            });
        db.forEach(
            std::string("SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d, COUNT(*) AS c\n"
                        "  FROM audio_segment WHERE ") +
                kSpokenSegment + " GROUP BY d",
            [&](const Statement& row) {
              if (!row.isNull(0)) rows.talks.emplace_back(row.get<std::string>(0), row.get<int64_t>(1));
            });
        db.forEach(
            "SELECT DISTINCT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d\n"
            "  FROM audio_segment WHERE deleted_at IS NULL",
            [&](const Statement& row) {
              if (!row.isNull(0)) rows.soundDays.push_back(row.get<std::string>(0));
            });
        db.forEach(
            "SELECT date(captured_wallclock / 1000000000, 'unixepoch', 'localtime') AS d, COUNT(*) AS c\n"
            "  FROM audio_segment WHERE deleted_at IS NULL AND transcribed = 0 GROUP BY d",
            [&](const Statement& row) {
              if (!row.isNull(0)) rows.waiting.emplace_back(row.get<std::string>(0), row.get<int64_t>(1));
            });
        return rows;
      },
      [this, done](std::optional<Rows> rows) {
        if (rows) {
          std::map<std::string, std::array<int64_t, 24>> hours;
          for (const auto& [day, hour, count] : rows->hours) {
            if (hour < 0 || hour > 23) continue;
            hours.try_emplace(day, std::array<int64_t, 24>{}).first->second[hour] = count;
          }
          // A day of sound alone is summed up as well: its conversations, no screen hours.
          for (const std::string& day : rows->soundDays) hours.try_emplace(day, std::array<int64_t, 24>{});
          const std::map<std::string, int64_t> talks(rows->talks.begin(), rows->talks.end());
          const std::map<std::string, int64_t> waiting(rows->waiting.begin(), rows->waiting.end());
          const auto countOf = [](const std::map<std::string, int64_t>& counts, const std::string& day) {
            const auto found = counts.find(day);
            return found == counts.end() ? int64_t{0} : found->second;
          };
          std::map<std::string, DaySummary> summaries;
          for (const auto& [day, counts] : hours) {
            summaries[day] = DaySummary{
                .hourCounts = counts, .talkCount = countOf(talks, day), .waitingCount = countOf(waiting, day)};
          }
          if (summaries != summaries_ || rows->speechModelMissing != speechModelMissing_) {
            summaries_ = std::move(summaries);
            speechModelMissing_ = rows->speechModelMissing;
            changed();
          }
        }
        if (done) done();
      });
}

void BrowseViewModel::loadDayTicks(Done done) {
  const auto finish = [this, done](std::vector<TimelineModel::Tick> ticks) {
    if (!sameTicks(ticks, dayTicks_)) {
      dayTicks_ = std::move(ticks);
      changed();
    }
    if (done) done();
  };
  if (query_.empty()) return finish({});
  if (!reader_) {
    withReader([this, finish, done](std::shared_ptr<DatabaseReader> opened) {
      if (!opened) return finish({});
      loadDayTicks(done);
    });
    return;
  }
  std::shared_ptr<DatabaseReader> reader = reader_;
  const auto calendar = services_.calendar();
  const DayKey day = selectedDay_;
  const std::string query = query_;
  runSearch(reader, day.startNs(*calendar), day.endNs(*calendar), [this, day, query, finish, done](SearchResult result) {
    // A search for a day or text the user has since left would mark the wrong day.
    if (day != selectedDay_ || query != query_) {
      if (done) done();
      return;
    }
    if (result.second) {
      const std::string reason = exceptionText(result.second);
      services_.log("Orlume browse: day search FAILED: " + reason);
      failed("day search", "Couldn't search this day \u2014 " + reason);
      return finish({});
    }
    clearErrorOf("day search");
    std::vector<TimelineModel::Tick> ticks;
    for (const SearchHit& hit : result.first) {
      ticks.push_back(TimelineModel::Tick{
          .id = freshIdentifier(), .t = hit.capturedWallclock, .screen = hit.kind == SearchHit::Kind::screen});
    }
    finish(std::move(ticks));
  });
}

void BrowseViewModel::loadWeek(Done done) {
  const auto calendar = services_.calendar();
  const DayKey day = selectedDay_;
  const std::string query = query_;
  const std::array<DayKey, 7> days = day.weekDays(*calendar);
  const int64_t since = days.front().startNs(*calendar);
  const int64_t until = days.back().endNs(*calendar);
  read<WeekRaw>(
      "the week's coverage",
      [since, until](DatabaseConnection& db) {
        WeekRaw raw;
        db.forEach(
            "SELECT captured_wallclock FROM moment\n"
            " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock <= ?\n"
            " ORDER BY captured_wallclock",
            [&](const Statement& row) { raw.moments.push_back(row.get<int64_t>(0)); }, since, until);
        db.forEach(
            "SELECT captured_wallclock AS s, COALESCE(ended_wallclock, ?) AS e, display_id AS did\n"
            "  FROM video_chunk\n"
            " WHERE deleted_at IS NULL AND captured_wallclock <= ? AND COALESCE(ended_wallclock, ?) >= ?\n"
            " ORDER BY captured_wallclock",
            [&](const Statement& row) {
              raw.chunks.push_back(WeekRaw::Chunk{row.get<int64_t>("s"), row.get<int64_t>("e"),
                                                  row.get<std::optional<int64_t>>("did")});
            },
            until, until, until, since);
        db.forEach(
            "SELECT captured_wallclock AS s, COALESCE(ended_wallclock, ?) AS e\n"
            "  FROM audio_segment\n"
            " WHERE deleted_at IS NULL AND file_path IS NOT NULL\n"
            "   AND captured_wallclock <= ? AND COALESCE(ended_wallclock, ?) >= ?\n"
            " ORDER BY captured_wallclock",
            [&](const Statement& row) {
              raw.audio.push_back(WeekRaw::Interval{row.get<int64_t>("s"), row.get<int64_t>("e")});
            },
            until, until, until, since);
        db.forEach(std::string("SELECT captured_wallclock FROM audio_segment\n WHERE ") + kSpokenSegment +
                       "\n   AND captured_wallclock >= ? AND captured_wallclock <= ?",
                   [&](const Statement& row) { raw.talks.push_back(row.get<int64_t>(0)); }, since, until);
        db.forEach(
            "SELECT captured_wallclock AS t, kind FROM capture_state_event\n"
            " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock <= ?",
            [&](const Statement& row) {
              raw.events.push_back(WeekRaw::Event{row.get<int64_t>("t"), row.get<std::string>("kind")});
            },
            since, until);
        db.forEach(
            "SELECT MIN(t) FROM (SELECT MIN(captured_wallclock) AS t FROM moment WHERE deleted_at IS NULL\n"
            "                    UNION ALL\n"
            "                    SELECT MIN(captured_wallclock) FROM audio_segment WHERE deleted_at IS NULL)",
            [&](const Statement& row) { raw.firstCapture = row.get<std::optional<int64_t>>(0); });
        return raw;
      },
      [this, days, since, until, day, query, done](std::optional<WeekRaw> raw) {
        if (!raw) {
          if (day == selectedDay_ && query == query_ && !weekDensity_.empty()) {
            weekDensity_.clear();
            changed();
          }
          if (done) done();
          return;
        }
        // The week's read above went through the reader, so it is open by now.
        std::shared_ptr<DatabaseReader> reader = query.empty() ? nullptr : reader_;
        if (!reader) return finishWeek(days, std::move(*raw), {}, day, query, done);
        runSearch(reader, since, until,
                  [this, days, raw = std::move(*raw), day, query, done](SearchResult result) mutable {
                    std::map<std::string, std::vector<int64_t>> hits;
                    if (result.second) {
                      const std::string reason = exceptionText(result.second);
                      services_.log("Orlume browse: week search FAILED: " + reason);
                      failed("week search", "Couldn't search the week \u2014 " + reason);
                    } else {
                      clearErrorOf("week search");
                      const auto calendar = services_.calendar();
                      for (const SearchHit& hit : result.first) {
                        const DayKey hitDay = DayKey::from(instantOfNanos(hit.capturedWallclock), *calendar);
                        hits[hitDay.id()].push_back(hit.capturedWallclock);
                      }
                    }
                    finishWeek(days, std::move(raw), std::move(hits), day, query, done);
                  });
      });
}

void BrowseViewModel::finishWeek(const std::array<DayKey, 7>& days, WeekRaw raw,
                                 std::map<std::string, std::vector<int64_t>> hits, DayKey day, std::string query,
                                 Done done) {
  // A week read for a day or text the user has since left would show the wrong week.
  if (day == selectedDay_ && query == query_) {
    const auto calendar = services_.calendar();
    const int64_t nowNs = wallclockNanos(services_.now());
    std::vector<DayDensity> densities;
    for (const DayKey& weekDay : days) {
      const auto found = hits.find(weekDay.id());
      densities.push_back(
          buildDay(weekDay, raw, found == hits.end() ? std::vector<int64_t>{} : found->second, *calendar, nowNs));
    }
    if (!sameWeek(densities, weekDensity_)) {
      weekDensity_ = std::move(densities);
      changed();
    }
  }
  if (done) done();
}

DayDensity BrowseViewModel::buildDay(const DayKey& day, const WeekRaw& raw, std::vector<int64_t> hits,
                                     const icu::Calendar& calendar, int64_t nowNs) {
  const int64_t dayStart = day.startNs(calendar);
  // The part of the day that has happened: all of a past day, none of a future one.
  const int64_t until = std::min(day.endNs(calendar), nowNs);
  const int64_t dayEnd = std::max(dayStart, until);
  const auto inDay = [&](int64_t x) { return dayStart <= x && x <= dayEnd; };
  const auto clipped = [&](int64_t s, int64_t e) -> std::optional<Pair> {
    const int64_t start = std::max(s, dayStart);
    const int64_t end = std::min(e, dayEnd);
    if (start < end) return Pair{start, end};
    return std::nullopt;
  };

  std::vector<Pair> captures;
  for (int64_t x : raw.moments) {
    if (inDay(x)) captures.emplace_back(x, x);
  }
  std::vector<Pair> screen;
  for (const Pair& span : TimelineModel::coalesce(std::move(captures), 180 * kSecondNs)) {
    if (const auto kept = clipped(span.first, span.second)) screen.push_back(*kept);
  }

  std::vector<Pair> videoPairs;
  std::vector<std::pair<std::optional<int64_t>, int64_t>> displayTotals;  // in first-seen order
  for (const WeekRaw::Chunk& chunk : raw.chunks) {
    const auto kept = clipped(chunk.s, chunk.e);
    if (!kept) continue;
    videoPairs.push_back(*kept);
    const auto total = std::find_if(displayTotals.begin(), displayTotals.end(),
                                    [&](const auto& entry) { return entry.first == chunk.did; });
    if (total == displayTotals.end()) {
      displayTotals.emplace_back(chunk.did, kept->second - kept->first);
    } else {
      total->second += kept->second - kept->first;
    }
  }
  std::vector<Pair> audioPairs;
  int64_t talkCount = 0;
  for (int64_t start : raw.talks) {
    if (inDay(start)) ++talkCount;
  }
  for (const WeekRaw::Interval& segment : raw.audio) {
    if (const auto kept = clipped(segment.s, segment.e)) audioPairs.push_back(*kept);
  }

  std::vector<TimelineModel::Event> events;
  for (const WeekRaw::Event& event : raw.events) {
    if (inDay(event.t)) events.emplace_back(event.t, event.kind);
  }

  std::optional<int64_t> preferred;
  int64_t best = -1;
  bool bestIsUnknown = false;
  for (const auto& [display, total] : displayTotals) {
    if (total > best) {
      best = total;
      preferred = display;
      bestIsUnknown = !display.has_value();
    }
  }
  if (bestIsUnknown) preferred.reset();

  int64_t covered = 0;
  for (const auto& [s, e] : screen) covered += e - s;

  // Before the first recording there was nothing to miss: that time is no gap, only unrecorded.
  std::vector<DayGap> gaps;
  if (dayEnd > dayStart && raw.firstCapture && *raw.firstCapture < dayEnd) {
    for (DayGap& gap : gapsOf(TimelineModel::classifyGaps(screen, dayStart, dayEnd, events))) {
      gap.start = std::max(gap.start, *raw.firstCapture);
      if (gap.start < gap.end) gaps.push_back(std::move(gap));
    }
  }

  return DayDensity{.day = day,
                    .captured = spansOf(screen),
                    .video = spansOf(TimelineModel::coalesce(std::move(videoPairs), 3 * kSecondNs)),
                    .audio = spansOf(TimelineModel::coalesce(std::move(audioPairs), kSecondNs)),
                    .gaps = std::move(gaps),
                    .hitTimes = std::move(hits),
                    .coveredNs = covered,
                    .talkCount = talkCount,
                    .preferredDisplay = preferred,
                    .until = until};
}

void BrowseViewModel::refreshCurrentSurface(bool includeDayPane, Done done) {
  loadDaysWithData([this, includeDayPane, done] {
    switch (mode_) {
      case Mode::day:
        return loadDayTicks([this, includeDayPane, done] {
          if (includeDayPane) {
            ++dayReloadToken_;
            changed();
          }
          if (done) done();
        });
      case Mode::week:
        return loadWeek(done);
      case Mode::people:
        if (loadedPeople_) return loadPeople(done);
        break;
      case Mode::meetings:
        if (loadedMeetings_) return loadMeetings(done);
        break;
    }
    if (done) done();
  });
}

}  // namespace orlume::app
