// The audio self-test over the app's default store: everything between a transcript line and
// the sound played for it. Reports how many transcripts can still be played ("stats"), how
// detected meetings relate to the utterances around them ("meetings" [day]), which segments
// cover an instant and whether playback stitches across the next seam ("timeline" [anchor]),
// and whether one segment decodes (a segment id, or the latest playable utterance). It drives
// the same playback path as the app's players. Everything, failures included, goes to one
// output stream. Runs on the calling thread; at most one decrypted copy exists at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

class AudioSelftest {
 public:
  // Two playback segments at most this far apart play on as one.
  static constexpr int64_t stitchGapNanos = 30'000'000'000;
  // Two meetings closer than an hour get the line that counts the utterances between them.
  static constexpr int64_t meetingGapLineNanos = 3'599'999'999'999;

  AudioSelftest(AudioPlaybackEnv env, WallclockText times, std::ostream& out);

  // Chooses the mode by the first argument ("stats", "meetings", "timeline", a segment id,
  // anything else) and returns 0, or 1 after a failure line. Database errors, errors of the
  // vault and a load that fails in the timeline check propagate.
  int run(const std::vector<std::string>& arguments);

  void stats();
  void meetings(const std::optional<std::string>& day);
  int timeline(std::optional<int64_t> anchor);
  int decode(std::optional<int64_t> segmentId);

 private:
  AudioPlaybackEnv env_;
  WallclockText times_;
  std::ostream& out_;
};

}  // namespace orlume::app
