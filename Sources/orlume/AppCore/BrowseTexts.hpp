// The words and numbers the browse window shows, worked out from the browse model's values:
// counts with their singular and plural, the groups of the entity and meeting lists, day and
// meeting headings, the week's title, a day strip's covered time and instants, meeting pills
// and the transcript as copied text. Pure functions of their arguments; any thread.
#pragma once

#include <unicode/calendar.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlume/AppCore/BrowseModels.hpp"
#include "orlume/AppCore/DayKey.hpp"
#include "OrlumeCore/Knowledge/EntityFacetEngine.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app::BrowseTexts {

// The count with the current locale's digit grouping ("12,345" in English).
std::string grouped(int64_t count);
// "1 conversation", "0 conversations", "12 conversations"; counts grouped as above.
std::string conversations(int64_t count);
// A day row's sound line: its conversations, and when some of its recordings are not
// transcribed yet, that they wait, and for what: "0 conversations · 3 recordings wait for the
// speech model" while the model is missing, "… wait for transcription" while it is behind.
std::string daySound(const DaySummary& summary, bool speechModelMissing);
// The meeting list's text when there is no meeting.
std::string meetingsEmptyText(bool speechModelMissing);
// "1 mention", "0 mentions".
std::string mentions(int64_t count);
// "—" for none, else "1 talk", "3 talks".
std::string talks(int64_t count);

// A day-list bar's height for one hourly count: the peak fills `height`, any count above 0 is
// at least 8 % of it, and nothing is lower than 2 points.
double sparkBarHeight(int64_t count, int64_t peak, double height);

// The entity index's empty text for the filter as typed.
std::string entityEmptyText(const std::string& filter);

struct EntityGroup {
  std::string kind{};
  std::string label{};  // "PEOPLE", "ORGANISATIONS", "PLACES"
  std::vector<PersonSummary> items{};
};
// People, then organisations, then places, each in list order; empty groups left out.
std::vector<EntityGroup> peopleByKind(const std::vector<PersonSummary>& people);

// `pattern` for the instant in the zone `tzOffset` seconds east of GMT, in the default locale.
std::string atOffset(int64_t wallclock, int64_t tzOffset, const char* pattern);

// "Today", "Yesterday" or "EEEE d MMMM" of the instant's day in the calendar, against `now`.
std::string dayHeader(int64_t wallclock, const icu::Calendar& calendar, Instant now);

struct MeetingDay {
  std::string day{};  // the heading as dayHeader gives it
  std::vector<Meeting> items{};
};
// Neighbouring meetings with the same heading share a group; the list's order is kept.
std::vector<MeetingDay> meetingsByDay(const std::vector<Meeting>& meetings, const icu::Calendar& calendar,
                                      Instant now);

// Whole minutes between start and end, toward zero.
int64_t meetingMinutes(const Meeting& meeting);
// "h:mm a" at the meeting's recorded offset.
std::string meetingClock(const Meeting& meeting);
// "EEEE d MMMM · h:mm a" of the start at the recorded offset.
std::string meetingWhen(const Meeting& meeting);
// "Confirmed" or "Detected".
std::string stateBadge(const Meeting& meeting);

struct Pill {
  std::string label{};
  std::string value{};
};
// you, them, turns, voices (two or more only), confidence.
std::vector<Pill> evidencePills(const Meeting& meeting);

struct MergeChoice {
  std::string label{};  // "With previous — Title (h:mm a)" or "With next — …"
  int64_t otherId = 0;
};
// The neighbours a meeting may be merged with: each one whose gap to it is at most three hours
// (an overlap counts), the earlier first. Empty: no merge control.
std::vector<MergeChoice> mergeChoices(const Meeting& meeting, const std::optional<Meeting>& earlier,
                                      const std::optional<Meeting>& later);

// The transcript as plain text for the clipboard; the truncation note only when lines were
// really left out.
std::string transcriptText(const Meeting& meeting, const std::vector<MeetingLine>& lines, bool truncated);

// "EEE d MMM – EEE d MMM" of the week's first and last day, or "This week" without days.
std::string weekTitle(const std::vector<DayKey>& days, const icu::Calendar& calendar);
// "—" under a minute, "45m", or "2h 05m" from an hour on.
std::string coveredLabel(int64_t coveredNs);
// The instant under x of a strip `width` wide that shows the whole day.
int64_t timeForX(const DayKey& day, double x, double width, const icu::Calendar& calendar);

// A drill step as the breadcrumb names it: the person's name, the app's readable name (its id
// when that gives none), "Screen" or "Audio", the time step's label, or "Meetings".
std::string stepLabel(const EntityFacetEngine::Step& step);
// An app chip's label: the readable name of the app id, else the id itself.
std::string appLabel(const std::string& bundleId);
// A histogram bar's tooltip: "label · 1,234 mentions" with the locale's digit grouping.
std::string barTooltip(const ProfileFacets::Bar& bar);
// Every stride-th bar carries its label, so at most seven show: ceil(n / 7), at least 1.
size_t histogramLabelStride(size_t bars);
// The hint under the histogram, naming weeks or months.
std::string activityHint(bool weeklyBuckets);

// An appearance's text as its row shows it: the entity's mentions (start and length in UTF-16
// units; ranges that do not fit the text are passed over) emphasised and in view as in a recall
// row (Facet::aroundMatch: one line, white space collapsed, the lead before the first mention
// cut to its last words after "…"), then cut to 160 characters with "…".
StyledText appearanceSnippet(std::string_view text, const std::vector<std::pair<int64_t, int64_t>>& mentionRanges = {});
// "EEE d MMM · h:mm a" of a capture at its recorded offset.
std::string appearanceWhen(int64_t wallclock, int64_t tzOffset);
// "d MMM yyyy" of an instant in the calendar's zone.
std::string dayLabel(int64_t wallclock, const icu::Calendar& calendar);

// What the day the pane shows holds: whether its screen and its sound were recorded at all, and
// whether sound was recorded at the playhead.
struct DayRecording {
  bool screen = false;
  bool sound = false;
  bool soundAtPlayhead = false;
};

// What the day pane says where no frame is: the timeline's read error, a missing extractor, an
// empty day (or one of sound alone), or why nothing shows at the playhead. A video frame whose
// fetch has finished without a picture says so rather than promising it is still loading; one
// whose video is still being written says `openVideo` (openVideoMessage) instead.
std::string dayEmptyMessage(const std::optional<std::string>& readError, bool hasExtractor, DayRecording recorded,
                            TimelineModel::FrameAvailability availability, bool fetchFinished,
                            const std::optional<std::string>& openVideo = std::nullopt);
// Where a frame's video is still being written (TimelineModel::videoClosesBy), as known at
// `knownAtNs`: it shows once its recording closes, by the local time `closesByNs` at the latest.
// A close that is overdue (the daemon stopped while writing) is left to the capture service,
// which closes the recording when it starts again.
std::string openVideoMessage(int64_t closesByNs, int64_t knownAtNs, const WallclockText& times = WallclockText());

// Where the day pane's playhead goes when it loads a day [start, end]: the instant asked for, else
// the current playhead when it lies in the day, else the first capture, else midday; clamped.
int64_t dayPlayhead(std::optional<int64_t> desired, int64_t current, int64_t start, int64_t end,
                    std::optional<int64_t> firstCapture);

}  // namespace orlume::app::BrowseTexts
