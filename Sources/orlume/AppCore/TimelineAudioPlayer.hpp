// Plays the sound of any instant from every audio channel at once: all segments (system audio
// and microphone) that cover the instant start together, each at its own offset, and when the
// one that ends last finishes, playback runs on into whatever follows within 30 s. While it
// plays it publishes the wall clock of what is heard five times a second. Reads segments and
// opens (decrypting when sealed) files only through AudioPlaybackPath, away from the main
// thread; writes nothing. Main thread only; a generation counter drops every result of a
// request that a newer play or stop has overtaken.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/SoundOutput.hpp"
#include "orlume/AppCore/TaskSlot.hpp"

namespace orlume::app {

class TimelineAudioPlayer {
 public:
  struct Status {
    enum class Kind { unavailable, idle, loading, playing };
    Kind kind = Kind::idle;
    std::string reason;  // unavailable only

    static Status unavailable(std::string why) { return {Kind::unavailable, std::move(why)}; }
    static Status of(Kind kind) { return {kind, {}}; }
    bool operator==(const Status&) const = default;
  };

  // One segment loaded for playing: its file (whose destruction removes a decrypted copy) and
  // where it lies in time; while it sounds, its playback and where and when that began.
  struct Track {
    LoadedAudio loaded;
    SegmentRef ref;
    std::unique_ptr<SoundPlayback> playback{};
    double startOffset = 0;     // seconds into the file
    int64_t startedAt = 0;      // monotonic ns
  };

  using ResolveEnv = std::function<AudioPlaybackEnv()>;
  using Log = std::function<void(std::string_view)>;
  // Monotonic nanoseconds: how long a track has been sounding.
  using Clock = std::function<int64_t()>;

  struct Services {
    ResolveEnv resolveEnv;  // throws when the store cannot be opened
    std::shared_ptr<SoundOutput> output;
    std::shared_ptr<AppExecutor> executor;
    Log log;
    Clock now;
  };

  static constexpr int64_t leadNanos = 30'000'000'000;
  static constexpr std::chrono::milliseconds tickInterval{200};
  static constexpr int maxAttempts = 4;
  // A file with this little left after the start instant is skipped, not played.
  static constexpr double minimumRemainingSeconds = 0.05;

  explicit TimelineAudioPlayer(Services services);
  ~TimelineAudioPlayer();
  TimelineAudioPlayer(const TimelineAudioPlayer&) = delete;
  TimelineAudioPlayer& operator=(const TimelineAudioPlayer&) = delete;

  const Status& status() const { return status_; }
  int64_t currentWallclock() const { return currentWallclock_; }
  uint64_t generation() const { return generation_; }

  // Told after every change of status or currentWallclock.
  ChangeObservers& observers() { return observers_; }
  // Called by play after the old tracks stopped and before the new request begins: the app's
  // other player stops here, so the two never sound together.
  std::function<void()> onWillPlay = [] {};

  void play(int64_t from);
  void stop();

  // Whether some audio span of a timeline window (anything with `start` and `end`, wall-clock
  // ns) reaches `at` or begins at most 30 s after it: the lead that play accepts.
  template <class Spans>
  static bool available(int64_t at, const Spans& spans) {
    for (const auto& span : spans) {
      if (span.start - leadNanos <= at && at <= span.end) return true;
    }
    return false;
  }

  // The playable tracks for instant `t0` and the instant to start them at. Throws PlaybackError
  // ("no audio here" and the load reasons) and the reader's and vault's errors; tracks that are
  // not kept, and every track of a failed attempt, are cleaned up before it returns. Any thread.
  static std::pair<std::vector<Track>, int64_t> resolveTracks(const AudioPlaybackEnv& env, int64_t t0);

 private:
  void stopTracks();
  void startSegment(int64_t at, uint64_t generation);
  void begin(std::vector<Track> tracks, int64_t at, uint64_t generation);
  void startTicker(uint64_t generation);
  void tick(uint64_t generation, TaskHandle ticker);
  void trackFinished(size_t index);
  // Seconds into the file that track `index` has reached.
  double currentTime(const Track& track) const;
  void fail(uint64_t generation, const std::string& reason, const std::string& error);
  void setStatus(Status status);
  void changed();

  Services services_;
  ChangeObservers observers_;

  Status status_;
  int64_t currentWallclock_ = 0;
  std::vector<Track> tracks_;
  size_t primary_ = 0;
  TaskSlot ticker_;
  uint64_t generation_ = 0;
  uint64_t begun_ = 0;  // counts begin calls: which set of tracks a finish belongs to
  std::optional<AudioPlaybackEnv> resolved_;
  Liveness liveness_;
};

}  // namespace orlume::app
