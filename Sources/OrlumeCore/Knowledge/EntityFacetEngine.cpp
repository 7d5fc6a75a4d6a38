#include "OrlumeCore/Knowledge/EntityFacetEngine.hpp"

#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

namespace orlume {

namespace {

constexpr size_t kMaxBuckets = 400;
constexpr int32_t kMonthlyFromWeeks = 31;

std::optional<EntityFacetEngine::Ignore> kindOf(const EntityFacetEngine::Step& step) {
  using Ignore = EntityFacetEngine::Ignore;
  switch (step.index()) {
    case 0: return Ignore::people;
    case 1: return Ignore::app;
    case 2: return Ignore::source;
    case 3: return Ignore::time;
    default: return Ignore::meetings;
  }
}

UDate toDate(int64_t nanos) { return static_cast<double>(nanos) / 1e9 * 1000.0; }

int64_t toNanos(UDate date) { return static_cast<int64_t>(date / 1000.0 * 1e9); }

// Midnight of the calendar's current day, in its zone.
void startOfDay(icu::Calendar& calendar) {
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
}

// The start of the calendar week (after the calendar's first weekday) or month holding `date`.
std::optional<UDate> periodStart(const icu::Calendar& base, UDate date, bool weekly) {
  std::unique_ptr<icu::Calendar> calendar(base.clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(date, status);
  if (weekly) {
    const int32_t weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    const int32_t back = (weekday - static_cast<int32_t>(calendar->getFirstDayOfWeek()) + 7) % 7;
    calendar->add(UCAL_DATE, -back, status);
  } else {
    calendar->set(UCAL_DATE, 1);
  }
  startOfDay(*calendar);
  const UDate start = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return start;
}

// From `i` along `parent` past the taken indices to a free one, shortening the path on the way.
size_t freeRoot(std::vector<size_t>& parent, size_t i) {
  size_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) i = std::exchange(parent[i], root);
  return root;
}

// One flag per mention: is it paired with one of `times`. Each time takes at most one mention
// and each mention is taken at most once, so a candidate seen once is "around" one mention
// however often this entity was seen (every frame of a screen that stayed up) and the other
// way round: the count never exceeds either entity's mentions. A time takes the free mention
// nearest to it within the window, the earlier one of two equally near, so a mention of the
// same instant (the same frame) is the one it takes when it is still free.
std::vector<bool> pairedWith(const std::vector<EntityFacetEngine::Mention>& mentions, const std::vector<int64_t>& times,
                             int64_t window) {
  const size_t n = mentions.size();
  std::vector<bool> taken(n, false);
  // right[i]: the first free index at or after i (n: none). left[k]: k - 1 is the last free
  // index before k (0: none).
  std::vector<size_t> right(n + 1);
  std::vector<size_t> left(n + 1);
  std::iota(right.begin(), right.end(), 0);
  std::iota(left.begin(), left.end(), 0);
  for (const int64_t time : times) {
    const size_t at = static_cast<size_t>(
        std::lower_bound(mentions.begin(), mentions.end(), time,
                         [](const EntityFacetEngine::Mention& m, int64_t value) { return m.wallclock < value; }) -
        mentions.begin());
    const size_t after = freeRoot(right, at);
    const size_t beforeSlot = freeRoot(left, at);
    const bool afterFits = after < n && mentions[after].wallclock - time <= window;
    const bool beforeFits = beforeSlot > 0 && time - mentions[beforeSlot - 1].wallclock <= window;
    if (!afterFits && !beforeFits) continue;
    size_t chosen = after;
    if (beforeFits && (!afterFits || time - mentions[beforeSlot - 1].wallclock <= mentions[after].wallclock - time)) {
      chosen = beforeSlot - 1;
    }
    taken[chosen] = true;
    right[chosen] = chosen + 1;
    left[chosen + 1] = chosen;
  }
  return taken;
}

}  // namespace

EntityFacetEngine::EntityFacetEngine(std::vector<Mention> mentions, const std::vector<CandidateTimes>& candidates,
                                     int64_t coWindow, const icu::Calendar& calendar)
    : mentions_(std::move(mentions)) {
  std::stable_sort(mentions_.begin(), mentions_.end(),
                   [](const Mention& a, const Mention& b) { return a.wallclock < b.wallclock; });
  for (const CandidateTimes& entry : candidates) {
    candidates_.push_back(entry.candidate);
    coOccur_[entry.candidate.entityId] = pairedWith(mentions_, entry.wallclocks, coWindow);
  }
  makeBuckets(calendar);
}

bool EntityFacetEngine::passes(size_t index, const Step& step) const {
  const Mention& mention = mentions_[index];
  if (const auto* person = std::get_if<PersonStep>(&step)) {
    const auto found = coOccur_.find(person->id);
    return found != coOccur_.end() && found->second[index];
  }
  if (const auto* app = std::get_if<AppStep>(&step)) return mention.appBundleId == app->bundleId;
  if (const auto* source = std::get_if<SourceStep>(&step)) return mention.isScreen == source->isScreen;
  if (const auto* time = std::get_if<TimeStep>(&step)) return time->start <= mention.wallclock && mention.wallclock < time->end;
  return mention.inMeeting;
}

bool EntityFacetEngine::matches(size_t index, const std::vector<Step>& steps, std::optional<Ignore> ignoring) const {
  for (const Step& step : steps) {
    if (ignoring && kindOf(step) == ignoring) continue;
    if (!passes(index, step)) return false;
  }
  return true;
}

int64_t EntityFacetEngine::count(const std::vector<Step>& steps, std::optional<Ignore> ignoring) const {
  int64_t total = 0;
  for (size_t i = 0; i < mentions_.size(); ++i) {
    if (matches(i, steps, ignoring)) ++total;
  }
  return total;
}

std::vector<size_t> EntityFacetEngine::indices(const std::vector<Step>& steps, std::optional<Ignore> ignoring) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < mentions_.size(); ++i) {
    if (matches(i, steps, ignoring)) found.push_back(i);
  }
  return found;
}

std::vector<EntityFacetEngine::PersonCount> EntityFacetEngine::personCounts(const std::vector<Step>& steps) const {
  std::vector<int64_t> chosen;
  for (const Step& step : steps) {
    if (const auto* person = std::get_if<PersonStep>(&step)) chosen.push_back(person->id);
  }
  const std::vector<size_t> matching = indices(steps);
  std::vector<PersonCount> counts;
  if (matching.empty()) return counts;
  for (const Candidate& candidate : candidates_) {
    if (std::find(chosen.begin(), chosen.end(), candidate.entityId) != chosen.end()) continue;
    const auto flags = coOccur_.find(candidate.entityId);
    if (flags == coOccur_.end()) continue;
    int64_t n = 0;
    for (const size_t i : matching) {
      if (flags->second[i]) ++n;
    }
    if (n > 0) counts.push_back({candidate, n});
  }
  std::stable_sort(counts.begin(), counts.end(), [](const PersonCount& a, const PersonCount& b) { return a.count > b.count; });
  return counts;
}

std::vector<EntityFacetEngine::AppCount> EntityFacetEngine::appCounts(const std::vector<Step>& steps) const {
  std::map<std::string, int64_t> perApp;
  for (const size_t i : indices(steps, Ignore::app)) {
    if (mentions_[i].appBundleId) ++perApp[*mentions_[i].appBundleId];
  }
  // The map is in bundle-id order already; the stable sort keeps it for equal counts.
  std::vector<AppCount> counts;
  for (const auto& [bundleId, n] : perApp) counts.push_back({bundleId, n});
  std::stable_sort(counts.begin(), counts.end(), [](const AppCount& a, const AppCount& b) { return a.count > b.count; });
  return counts;
}

EntityFacetEngine::SourceCounts EntityFacetEngine::sourceCounts(const std::vector<Step>& steps) const {
  SourceCounts counts;
  for (const size_t i : indices(steps, Ignore::source)) {
    if (mentions_[i].isScreen) ++counts.screen;
    else ++counts.audio;
  }
  return counts;
}

int64_t EntityFacetEngine::meetingCount(const std::vector<Step>& steps) const {
  int64_t n = 0;
  for (const size_t i : indices(steps, Ignore::meetings)) {
    if (mentions_[i].inMeeting) ++n;
  }
  return n;
}

std::vector<int64_t> EntityFacetEngine::histogram(const std::vector<Step>& steps) const {
  std::vector<int64_t> counts(buckets_.size(), 0);
  if (buckets_.empty()) return counts;
  for (const size_t i : indices(steps, Ignore::time)) {
    const int64_t wallclock = mentions_[i].wallclock;
    // The last bucket starting at or before the mention.
    const auto after = std::upper_bound(buckets_.begin(), buckets_.end(), wallclock,
                                        [](int64_t value, const Bucket& bucket) { return value < bucket.start; });
    if (after == buckets_.begin()) continue;
    const auto bucket = std::prev(after);
    if (wallclock < bucket->end) ++counts[static_cast<size_t>(bucket - buckets_.begin())];
  }
  return counts;
}

void EntityFacetEngine::makeBuckets(const icu::Calendar& calendar) {
  buckets_.clear();
  weeklyBuckets_ = true;
  if (mentions_.empty()) return;
  const UDate first = toDate(mentions_.front().wallclock);
  const UDate last = toDate(mentions_.back().wallclock);

  // Whole weeks from the start of the first week to the last mention.
  const UDate firstWeek = periodStart(calendar, first, true).value_or(first);
  {
    std::unique_ptr<icu::Calendar> counter(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    counter->setTime(firstWeek, status);
    const int32_t weeks = counter->fieldDifference(last, UCAL_WEEK_OF_YEAR, status);
    weeklyBuckets_ = U_FAILURE(status) || weeks < kMonthlyFromWeeks;
  }

  const std::optional<UDate> start = periodStart(calendar, first, weeklyBuckets_);
  if (!start) return;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cursor(calendar.clone());
  cursor->setTime(first, status);
  const int32_t firstYear = cursor->get(UCAL_EXTENDED_YEAR, status);
  cursor->setTime(last, status);
  const int32_t lastYear = cursor->get(UCAL_EXTENDED_YEAR, status);
  const bool sameYear = U_SUCCESS(status) && firstYear == lastYear;
  const char* pattern = weeklyBuckets_ ? (sameYear ? "d MMM" : "d MMM yy") : (sameYear ? "MMM" : "MMM yy");

  // Month names in the calendar's own locale.
  UErrorCode localeStatus = U_ZERO_ERROR;
  icu::Locale locale = calendar.getLocale(ULOC_VALID_LOCALE, localeStatus);
  if (U_FAILURE(localeStatus) || locale.isBogus()) locale = icu::Locale::getDefault();
  UErrorCode formatStatus = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString(pattern), locale, formatStatus);
  if (U_SUCCESS(formatStatus)) formatter.setCalendar(calendar);

  status = U_ZERO_ERROR;
  cursor->setTime(*start, status);
  UDate current = *start;
  while (current <= last && buckets_.size() < kMaxBuckets) {
    cursor->add(weeklyBuckets_ ? UCAL_WEEK_OF_YEAR : UCAL_MONTH, 1, status);
    const UDate next = cursor->getTime(status);
    if (U_FAILURE(status)) break;
    icu::UnicodeString label;
    if (U_SUCCESS(formatStatus)) formatter.format(current, label);
    std::string text;
    label.toUTF8String(text);
    buckets_.push_back({toNanos(current), toNanos(next), std::move(text)});
    current = next;
  }
}

}  // namespace orlume
