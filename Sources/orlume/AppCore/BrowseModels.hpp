// The plain values that the browse model publishes to the browse views: a day's coverage for the
// week ribbons, a day's summary for the day list, meeting transcript lines, entity index rows,
// an entity's appearances and the facets of its profile, and the speaker label of a transcript
// line. Immutable once built; a change is a new value. Any thread.
#pragma once

#include <unicode/calendar.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Meetings/MeetingStore.hpp"
#include "orlume/AppCore/DayKey.hpp"
#include "orlume/AppCore/RecallModels.hpp"

namespace orlume::app {

struct DaySpan {
  std::string id = freshIdentifier();
  int64_t start = 0;
  int64_t end = 0;  // start <= end
};

struct DayGap {
  // Why nothing was captured: a privacy rule withheld it (excluded), there was nothing to take
  // or it was postponed (idle), or capture was paused or not running (gap).
  enum class Kind { idle, excluded, gap };
  std::string id = freshIdentifier();
  int64_t start = 0;
  int64_t end = 0;
  Kind kind = Kind::gap;
};

// The coverage of one local day; every span and gap lies inside the day's window.
struct DayDensity {
  DayKey day{};
  std::vector<DaySpan> captured{};
  std::vector<DaySpan> video{};
  std::vector<DaySpan> audio{};
  std::vector<DayGap> gaps{};
  std::vector<int64_t> hitTimes{};  // the current search's hits on this day, in the search's order
  int64_t coveredNs = 0;
  int64_t talkCount = 0;  // recordings in which something was said that begin on this day
  std::optional<int64_t> preferredDisplay{};
  // The last instant of the day that has happened; nothing after it is drawn or offered.
  int64_t until = 0;

  std::string id() const { return day.id(); }
  // Whether t lies in the day's past (at or before `until`).
  bool hasHappened(int64_t t) const noexcept { return t <= until; }
  // Where t lies in the day, 0 at its start to 1 at its end, clamped to [0, 1].
  double frac(int64_t t, const icu::Calendar& calendar) const;
};

struct DaySummary {
  std::array<int64_t, 24> hourCounts{};  // captured screens per local hour
  int64_t talkCount = 0;                 // recordings in which something was said that began that day
  int64_t waitingCount = 0;              // recordings that began that day and are not transcribed yet

  bool operator==(const DaySummary&) const = default;
};

struct MeetingLine {
  int64_t id = 0;  // the transcript row
  int64_t wallclock = 0;
  int64_t tzOffset = 0;
  bool isMic = false;  // the owner's own channel
  std::optional<int64_t> speakerId{};
  std::optional<std::string> speakerName{};
  std::string text{};
  std::optional<int64_t> audioSegmentId{};  // absent once the recording is gone
  std::optional<int64_t> startMs{};
  std::string who{};
};

struct PersonSummary {
  int64_t id = 0;
  std::string kind{};
  std::string name{};
  int64_t mentionCount = 0;
  int64_t firstSeen = 0;
  int64_t lastSeen = 0;
  bool operator==(const PersonSummary&) const = default;
};

struct Appearance {
  std::string id = freshIdentifier();
  int64_t wallclock = 0;
  int64_t tzOffset = 0;
  bool isScreen = false;
  std::string text{};  // empty when the source text is gone
  std::optional<int64_t> displayId{};
  // The entity's mentions in `text`: start and length in UTF-16 units, as the store keeps them.
  std::vector<std::pair<int64_t, int64_t>> mentionRanges{};
};

struct ProfileFacets {
  struct PersonChip {
    int64_t id = 0;
    std::string kind{};
    std::string name{};
    int64_t count = 0;
    bool selected = false;
  };
  struct AppChip {
    std::string bundleId{};
    int64_t count = 0;
    bool selected = false;
  };
  enum class BarState { normal, selected, dimmed };
  struct Bar {
    int64_t id = 0;  // position in bars
    std::string label{};
    int64_t count = 0;
    double frac = 0;  // of the tallest bar; 0 everywhere when every count is 0
    int64_t start = 0;
    int64_t end = 0;
    BarState state = BarState::normal;
  };

  int64_t filteredCount = 0;
  int64_t total = 0;
  std::vector<PersonChip> people{};
  std::vector<AppChip> apps{};
  int64_t screenCount = 0;
  int64_t audioCount = 0;
  std::optional<bool> sourceSelected{};
  int64_t meetingCount = 0;
  bool meetingsSelected = false;
  std::vector<Bar> bars{};
  bool weeklyBuckets = true;
};

// A detected meeting as the meetings store lists it.
using Meeting = orlume::Meeting;

// Speaker number by speaker id, shared by the lines of one transcript list.
using SpeakerNumbering = std::map<int64_t, int>;

// "You" for the owner's channel; else the speaker's name when it has one (not trimmed); else
// "Them" without a speaker; else "Speaker N", numbering unnamed speakers in order of first
// appearance through `numbering`.
std::string resolveSpeakerLabel(bool isMic, const std::optional<std::string>& name,
                                std::optional<int64_t> speakerId, SpeakerNumbering& numbering);

}  // namespace orlume::app
