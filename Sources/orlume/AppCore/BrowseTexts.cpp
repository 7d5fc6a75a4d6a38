#include "orlume/AppCore/BrowseTexts.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "orlume/AppCore/RecallModels.hpp"

namespace orlume::app::BrowseTexts {

std::string grouped(int64_t count) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
  if (U_FAILURE(status) || !format) return std::to_string(count);
  icu::UnicodeString text;
  format->format(count, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

namespace {

std::string counted(int64_t count, const char* singular, const char* plural) {
  return grouped(count) + (count == 1 ? singular : plural);
}

}  // namespace

std::string conversations(int64_t count) { return counted(count, " conversation", " conversations"); }

std::string daySound(const DaySummary& summary, bool speechModelMissing) {
  std::string line = conversations(summary.talkCount);
  if (summary.waitingCount <= 0) return line;
  line += " \u00b7 " + counted(summary.waitingCount, " recording waits", " recordings wait");
  return line + (speechModelMissing ? " for the speech model" : " for transcription");
}

std::string meetingsEmptyText(bool speechModelMissing) {
  if (speechModelMissing) {
    return "No meetings yet.\nRecorded sound waits for the speech model: calls are found from your mic + system "
           "audio once it is transcribed.";
  }
  return "No meetings detected yet.\nCalls are found from your mic + system audio after transcription catches up.";
}
std::string mentions(int64_t count) { return counted(count, " mention", " mentions"); }
std::string talks(int64_t count) { return count == 0 ? "\u2014" : counted(count, " talk", " talks"); }

double sparkBarHeight(int64_t count, int64_t peak, double height) {
  double fraction = 0;
  if (peak >= 1) fraction = std::max(static_cast<double>(count) / static_cast<double>(peak), 0.08);
  return std::max(fraction * height, 2.0);
}

std::string entityEmptyText(const std::string& filter) {
  if (filter.empty()) return "No people, organisations or places recognised yet.";
  return "No entities match \u201c" + filter + "\u201d.";
}

std::vector<EntityGroup> peopleByKind(const std::vector<PersonSummary>& people) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"person", "PEOPLE"}, {"organization", "ORGANISATIONS"}, {"place", "PLACES"}};
  std::vector<EntityGroup> groups;
  for (const auto& [kind, label] : kinds) {
    EntityGroup group{kind, label, {}};
    for (const PersonSummary& person : people) {
      if (person.kind == kind) group.items.push_back(person);
    }
    if (!group.items.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

std::string atOffset(int64_t wallclock, int64_t tzOffset, const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return {};
  // Offsets beyond any real zone fall back to the viewer's own zone.
  if (tzOffset >= -18 * 3600 && tzOffset <= 18 * 3600) {
    formatter.adoptTimeZone(new icu::SimpleTimeZone(static_cast<int32_t>(tzOffset * 1000), "recorded"));
  }
  icu::UnicodeString text;
  formatter.format(instantOfNanos(wallclock), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string dayHeader(int64_t wallclock, const icu::Calendar& calendar, Instant now) {
  const DayKey day = DayKey::from(instantOfNanos(wallclock), calendar);
  const DayKey today = DayKey::from(now, calendar);
  if (day == today) return "Today";
  if (day == today.adding(-1, calendar)) return "Yesterday";
  return formatInCalendar(calendar, "EEEE d MMMM", instantOfNanos(wallclock));
}

std::vector<MeetingDay> meetingsByDay(const std::vector<Meeting>& meetings, const icu::Calendar& calendar,
                                      Instant now) {
  std::vector<MeetingDay> groups;
  for (const Meeting& meeting : meetings) {
    const std::string day = dayHeader(meeting.startWallclock, calendar, now);
    if (groups.empty() || groups.back().day != day) groups.push_back({day, {}});
    groups.back().items.push_back(meeting);
  }
  return groups;
}

int64_t meetingMinutes(const Meeting& meeting) { return (meeting.endWallclock - meeting.startWallclock) / 60'000'000'000; }

std::string meetingClock(const Meeting& meeting) { return atOffset(meeting.startWallclock, meeting.tzOffset, "h:mm a"); }

std::string meetingWhen(const Meeting& meeting) {
  return atOffset(meeting.startWallclock, meeting.tzOffset, "EEEE d MMMM \u00b7 h:mm a");
}

std::string stateBadge(const Meeting& meeting) { return meeting.state == "confirmed" ? "Confirmed" : "Detected"; }

std::vector<Pill> evidencePills(const Meeting& meeting) {
  std::vector<Pill> pills{{"you", std::to_string(static_cast<int64_t>(meeting.micSeconds)) + "s"},
                          {"them", std::to_string(static_cast<int64_t>(meeting.systemSeconds)) + "s"},
                          {"turns", std::to_string(meeting.turnCount)}};
  if (meeting.speakerCount >= 2) pills.push_back({"voices", std::to_string(meeting.speakerCount)});
  char confidence[32];
  std::snprintf(confidence, sizeof confidence, "%.0f%%", meeting.confidence * 100);
  pills.push_back({"confidence", confidence});
  return pills;
}

std::string transcriptText(const Meeting& meeting, const std::vector<MeetingLine>& lines, bool truncated) {
  // Lines joined by a single line feed, none after the last.
  std::string text = meeting.displayTitle() + " \u2014 " + meetingWhen(meeting) + " \u00b7 " +
                     std::to_string(meetingMinutes(meeting)) + " min\n";
  for (const MeetingLine& line : lines) {
    text += "\n[" + atOffset(line.wallclock, meeting.tzOffset, "h:mm:ss a") + "] " + line.who + ": " + line.text;
  }
  if (truncated) text += "\n\n[transcript truncated at 4000 lines]";
  return text;
}

std::string weekTitle(const std::vector<DayKey>& days, const icu::Calendar& calendar) {
  if (days.empty()) return "This week";
  return days.front().shortLabel(calendar) + " \u2013 " + days.back().shortLabel(calendar);
}

std::string coveredLabel(int64_t coveredNs) {
  const int64_t minutes = coveredNs / 60'000'000'000;
  if (minutes == 0) return "\u2014";
  if (coveredNs >= 3'600'000'000'000) {
    char text[32];
    std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
  }
  return std::to_string(minutes) + "m";
}

int64_t timeForX(const DayKey& day, double x, double width, const icu::Calendar& calendar) {
  const int64_t start = day.startNs(calendar);
  const int64_t end = day.endNs(calendar);
  const double fraction = std::clamp(x / std::max(width, 1.0), 0.0, 1.0);
  return start + static_cast<int64_t>(fraction * static_cast<double>(end - start));
}

StyledText appearanceSnippet(std::string_view text, const std::vector<std::pair<int64_t, int64_t>>& mentionRanges) {
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const int64_t length = units.length();
  // A stored range that no longer fits the text, or that would split a character, marks nothing.
  const auto onBoundary = [&](int64_t at) {
    return at == length || !U16_IS_TRAIL(units.charAt(static_cast<int32_t>(at)));
  };
  std::vector<std::pair<int64_t, int64_t>> marks;
  for (const auto& [start, count] : mentionRanges) {
    if (start < 0 || count <= 0 || start > length - count) continue;
    if (!onBoundary(start) || !onBoundary(start + count)) continue;
    marks.emplace_back(start, start + count);
  }
  std::sort(marks.begin(), marks.end());
  StyledText runs;
  const auto append = [&](int64_t from, int64_t to, bool emphasised) {
    if (to <= from) return;
    std::string piece;
    units.tempSubStringBetween(static_cast<int32_t>(from), static_cast<int32_t>(to)).toUTF8String(piece);
    if (!runs.empty() && runs.back().emphasised == emphasised) {
      runs.back().text += piece;
    } else {
      runs.push_back(TextRun{.text = std::move(piece), .emphasised = emphasised});
    }
  };
  int64_t at = 0;
  for (const auto& [start, end] : marks) {
    append(at, start, false);
    append(std::max(at, start), end, true);  // overlapping marks join
    at = std::max(at, end);
  }
  append(at, length, false);

  constexpr size_t kLongest = 160;
  StyledText shown = Facet::aroundMatch(runs);
  size_t left = kLongest;
  for (auto run = shown.begin(); run != shown.end(); ++run) {
    const GraphemeMeasure measure = measureGraphemes(run->text, left);
    if (measure.characters <= left) {
      left -= measure.characters;
      continue;
    }
    run->text.resize(measure.prefixBytes);
    shown.erase(run + 1, shown.end());
    if (run->text.empty()) shown.pop_back();
    shown.push_back(TextRun{.text = "\u2026"});
    break;
  }
  return shown;
}

std::string appearanceWhen(int64_t wallclock, int64_t tzOffset) {
  return atOffset(wallclock, tzOffset, "EEE d MMM \u00b7 h:mm a");
}

std::string dayLabel(int64_t wallclock, const icu::Calendar& calendar) {
  return formatInCalendar(calendar, "d MMM yyyy", instantOfNanos(wallclock));
}

std::string dayEmptyMessage(const std::optional<std::string>& readError, bool hasExtractor, DayRecording recorded,
                            TimelineModel::FrameAvailability availability, bool fetchFinished,
                            const std::optional<std::string>& openVideo) {
  if (readError) return *readError;
  if (!hasExtractor) return "Frame extraction unavailable.";
  if (!recorded.screen) {
    return recorded.sound ? "No screen recorded on this day \u2014 only sound." : "Nothing captured on this day.";
  }
  switch (availability) {
    case TimelineModel::FrameAvailability::videoFrame:
      if (!fetchFinished) return "Loading\u2026";
      return openVideo.value_or("This frame could not be read back from its video.");
    case TimelineModel::FrameAvailability::agedOutFrame:
      return "Screenshot aged out to save space \u2014 the text here is still searchable.";
    case TimelineModel::FrameAvailability::capturedWithoutFrame:
      return "No frame was retained at this point.";
    case TimelineModel::FrameAvailability::notCaptured:
      break;
  }
  if (recorded.soundAtPlayhead) return "No screen recorded here \u2014 only sound.";
  return "No capture here \u2014 a gap, not a recording.";
}

int64_t dayPlayhead(std::optional<int64_t> desired, int64_t current, int64_t start, int64_t end,
                    std::optional<int64_t> firstCapture) {
  int64_t target = start + (end - start) / 2;
  if (desired) {
    target = *desired;
  } else if (start <= current && current <= end) {
    target = current;
  } else if (firstCapture) {
    target = *firstCapture;
  }
  return std::clamp(target, start, end);
}

std::vector<MergeChoice> mergeChoices(const Meeting& meeting, const std::optional<Meeting>& earlier,
                                      const std::optional<Meeting>& later) {
  constexpr int64_t kReach = 10'800'000'000'000;  // three hours
  std::vector<MergeChoice> choices;
  if (earlier && meeting.startWallclock - earlier->endWallclock <= kReach) {
    choices.push_back({"With previous \u2014 " + earlier->displayTitle() + " (" + meetingClock(*earlier) + ")", earlier->id});
  }
  if (later && later->startWallclock - meeting.endWallclock <= kReach) {
    choices.push_back({"With next \u2014 " + later->displayTitle() + " (" + meetingClock(*later) + ")", later->id});
  }
  return choices;
}

std::string stepLabel(const EntityFacetEngine::Step& step) {
  if (const auto* person = std::get_if<EntityFacetEngine::PersonStep>(&step)) return person->name;
  if (const auto* app = std::get_if<EntityFacetEngine::AppStep>(&step)) return appLabel(app->bundleId);
  if (const auto* source = std::get_if<EntityFacetEngine::SourceStep>(&step)) return source->isScreen ? "Screen" : "Audio";
  if (const auto* time = std::get_if<EntityFacetEngine::TimeStep>(&step)) return time->label;
  return "Meetings";
}

std::string appLabel(const std::string& bundleId) { return Facet::appName(bundleId).value_or(bundleId); }

std::string barTooltip(const ProfileFacets::Bar& bar) {
  return bar.label + " \u00b7 " + mentions(static_cast<int64_t>(bar.count));
}

size_t histogramLabelStride(size_t bars) { return std::max<size_t>(1, (bars + 6) / 7); }

std::string activityHint(bool weeklyBuckets) {
  return std::string("Click a ") + (weeklyBuckets ? "week" : "month") + " to scope; a second click extends the range.";
}

std::string openVideoMessage(int64_t closesByNs, int64_t knownAtNs, const WallclockText& times) {
  if (closesByNs <= knownAtNs) {
    return "This frame\u2019s recording was left open \u2014 it shows once the capture service closes it, when it "
           "next starts.";
  }
  // Said to the minute, so the minute named is the one the close comes by, not the one it follows.
  constexpr int64_t minute = 60'000'000'000;
  const int64_t shownNs = closesByNs % minute == 0 ? closesByNs : closesByNs - closesByNs % minute + minute;
  return "This frame\u2019s recording is still being written \u2014 it shows once that closes, by " +
         times.format(shownNs, "h:mm a") + ".";
}

}  // namespace orlume::app::BrowseTexts
