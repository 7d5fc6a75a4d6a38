// Which stored PCM segments to compact next: transcribed ones, and untranscribed ones that have
// waited at least a maximum age (so that a stalled transcriber cannot let raw audio pile up).
// A pure rule; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orlume::AudioBacklog {

struct PCMSegment {
  int64_t id = 0;              // the audio_segment row id
  int64_t endedWallclock = 0;  // nanoseconds since 1970
  bool transcribed = false;

  bool operator==(const PCMSegment&) const = default;
};

enum class Mode {
  transcribed,        // transcribed segments only
  untranscribedAged,  // untranscribed segments that ended at least the maximum age ago
  both,               // the union of the two
};

// The ids to compact, oldest end first (equal ends keep their input order), at most `limit`
// (none for a limit of 0 or less). An untranscribed segment is old enough when
// `pcmMaxAgeNanos` > 0 and now − endedWallclock ≥ pcmMaxAgeNanos.
std::vector<int64_t> selectForCompaction(const std::vector<PCMSegment>& segments, Mode mode, int64_t now,
                                         int64_t pcmMaxAgeNanos, int64_t limit);

// The soonest wall-clock time at which selectForCompaction would pick one of `segments` under
// `mode`: `now` when it picks one now, else the moment the first untranscribed one comes of age;
// nothing when none ever will as they stand.
std::optional<int64_t> nextSelectableAt(const std::vector<PCMSegment>& segments, Mode mode, int64_t now,
                                        int64_t pcmMaxAgeNanos);

}  // namespace orlume::AudioBacklog
