// The in-memory drill-down behind an entity's profile: given every mention of one entity, the
// entities most often mentioned near it and a calendar, counts the mentions that remain under a
// conjunction of steps (a co-mentioned person, an app, screen or audio, a time bucket, meetings)
// and the counts shown beside each choice. Built once per profile, then only read: reads no
// database and no clock, and any thread may query it.
#pragma once

#include <unicode/calendar.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orlume {

class EntityFacetEngine {
 public:
  struct Mention {
    int64_t wallclock = 0;  // nanoseconds since 1970
    int64_t tzOffset = 0;   // carried, not used
    bool isScreen = false;  // screen text; false for a transcript
    int64_t sourceId = 0;   // carried, not used
    std::optional<std::string> appBundleId;
    std::optional<int64_t> displayId;  // carried, not used
    bool inMeeting = false;
    // Where the mention lies in its source text, in UTF-16 units; carried, not used.
    std::optional<int64_t> charStart{};
    std::optional<int64_t> charLen{};
    bool operator==(const Mention&) const = default;
  };

  struct Candidate {
    int64_t entityId = 0;
    std::string kind;
    std::string name;
    bool operator==(const Candidate&) const = default;
  };

  struct CandidateTimes {
    Candidate candidate;
    std::vector<int64_t> wallclocks;  // the candidate's mentions, ascending
  };

  // The steps: a mention passes a person step when that candidate co-occurs with it, an app
  // step when its app is that one, a source step when it came from that source, a time step
  // when start <= wallclock < end, the meetings step when it lies in a meeting.
  struct PersonStep {
    int64_t id = 0;
    std::string name;
    bool operator==(const PersonStep&) const = default;
  };
  struct AppStep {
    std::string bundleId;
    bool operator==(const AppStep&) const = default;
  };
  struct SourceStep {
    bool isScreen = false;
    bool operator==(const SourceStep&) const = default;
  };
  struct TimeStep {
    int64_t start = 0;
    int64_t end = 0;
    std::string label;  // for display only
    bool operator==(const TimeStep&) const = default;
  };
  struct MeetingsStep {
    bool operator==(const MeetingsStep&) const = default;
  };
  using Step = std::variant<PersonStep, AppStep, SourceStep, TimeStep, MeetingsStep>;

  // The facet kind a count leaves out: every step of that kind is dropped from the test.
  enum class Ignore { people, app, source, meetings, time };

  struct Bucket {
    int64_t start = 0;  // [start, end), nanoseconds since 1970
    int64_t end = 0;
    std::string label;
    bool operator==(const Bucket&) const = default;
  };

  struct PersonCount {
    Candidate candidate;
    int64_t count = 0;
    bool operator==(const PersonCount&) const = default;
  };
  struct AppCount {
    std::string bundleId;
    int64_t count = 0;
    bool operator==(const AppCount&) const = default;
  };
  struct SourceCounts {
    int64_t screen = 0;
    int64_t audio = 0;
    bool operator==(const SourceCounts&) const = default;
  };

  // `coWindow`: each of a candidate's times is paired with at most one mention within this many
  // nanoseconds of it, both ends included (the nearest one still free), and each mention with at
  // most one time; a candidate co-occurs with the mentions it is paired with, so how often two
  // entities appear together never exceeds the mentions of either. The calendar's zone, first
  // weekday and locale shape the time buckets (calendar weeks below 31 whole weeks of span,
  // months from 31 on).
  EntityFacetEngine(std::vector<Mention> mentions, const std::vector<CandidateTimes>& candidates, int64_t coWindow,
                    const icu::Calendar& calendar);

  // Sorted by wallclock, stable; every index below refers to this order.
  const std::vector<Mention>& mentions() const { return mentions_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }
  const std::vector<Bucket>& buckets() const { return buckets_; }
  bool weeklyBuckets() const { return weeklyBuckets_; }

  int64_t count(const std::vector<Step>& steps, std::optional<Ignore> ignoring = std::nullopt) const;
  std::vector<size_t> indices(const std::vector<Step>& steps, std::optional<Ignore> ignoring = std::nullopt) const;
  // Candidates not already chosen, with how many matching mentions they co-occur with; only
  // counts above 0, highest first, ties in candidate order.
  std::vector<PersonCount> personCounts(const std::vector<Step>& steps) const;
  // Per app among the mentions matching all but the app steps; highest first, ties by bundle id.
  std::vector<AppCount> appCounts(const std::vector<Step>& steps) const;
  SourceCounts sourceCounts(const std::vector<Step>& steps) const;
  int64_t meetingCount(const std::vector<Step>& steps) const;
  // One count per bucket of the mentions matching all but the time steps.
  std::vector<int64_t> histogram(const std::vector<Step>& steps) const;

 private:
  bool passes(size_t index, const Step& step) const;
  bool matches(size_t index, const std::vector<Step>& steps, std::optional<Ignore> ignoring) const;
  void makeBuckets(const icu::Calendar& calendar);

  std::vector<Mention> mentions_;
  std::vector<Candidate> candidates_;
  std::vector<Bucket> buckets_;
  bool weeklyBuckets_ = true;
  std::unordered_map<int64_t, std::vector<bool>> coOccur_;  // by candidate id, one entry per mention
};

}  // namespace orlume
