// The app's one-item player behind every play button: the audio of a transcript line or a
// search result, one stretch at a time. It remembers which item (a caller-chosen key) it is busy
// with, so each button shows whether it is the one loading, playing, paused or failed. The
// store's environment and the segment are loaded off the main thread; a load is current until
// the next toggle or stop, and a stale one only deletes its decrypted copy. Before every new
// load it calls onWillPlay, which the app uses to silence the moment window's player; that
// player's own hook calls stop() here, which also drops a load still in flight, so the two never
// sound at once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/SoundOutput.hpp"

namespace orlume::app {

class AudioPlayer {
 public:
  struct Status {
    enum class Kind { idle, loading, playing, paused, unavailable };
    Kind kind = Kind::idle;
    std::string key;     // the item, except when idle
    std::string reason;  // when unavailable: the text shown beside the button

    static Status idle() { return {}; }
    static Status loading(std::string key) { return {Kind::loading, std::move(key), {}}; }
    static Status playing(std::string key) { return {Kind::playing, std::move(key), {}}; }
    static Status paused(std::string key) { return {Kind::paused, std::move(key), {}}; }
    static Status unavailable(std::string key, std::string reason) {
      return {Kind::unavailable, std::move(key), std::move(reason)};
    }
    bool isFor(std::string_view item) const { return kind != Kind::idle && key == item; }
    bool operator==(const Status&) const = default;
  };

  using ResolveEnv = std::function<AudioPlaybackEnv()>;
  using LoadSegment = std::function<LoadedAudio(const AudioPlaybackEnv&, int64_t segmentId)>;
  using Log = std::function<void(std::string_view)>;

  struct Services {
    ResolveEnv resolveEnv;  // throws when the store cannot be opened
    std::shared_ptr<SoundOutput> output;
    std::shared_ptr<AppExecutor> executor;
    Log log;
    LoadSegment loadSegment = &AudioPlaybackPath::load;
  };

  explicit AudioPlayer(Services services);
  // Stops the sound and deletes a decrypted copy.
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const Status& status() const noexcept { return status_; }
  ChangeObservers& observers() noexcept { return observers_; }
  // The number of the latest load; a load whose number is no longer current is dropped.
  uint64_t generation() const noexcept { return generation_; }

  // Called just before every new load; set once by the owner.
  std::function<void()> onWillPlay = [] {};

  // Pauses the playing item `key`, resumes it when paused, and otherwise stops whatever plays and
  // loads segment `segmentId`, positioned `startMs` into it, or at `wallclock` when no startMs
  // is given (before the segment's start: its start; at or past its end: its start).
  void toggle(const std::string& key, int64_t segmentId, std::optional<int64_t> startMs, int64_t wallclock);
  // Stops and releases the current item, deletes its decrypted copy, drops any load in flight.
  void stop();

 private:
  void finishLoad(uint64_t generation, const std::string& key, std::optional<AudioPlaybackEnv> newlyResolved,
                  std::shared_ptr<LoadedAudio> loaded, std::optional<std::string> reason, const std::string& errorText,
                  std::optional<int64_t> startMs, int64_t wallclock);
  void release();
  void finishPlayback(uint64_t playbackSerial, const std::optional<std::string>& failure);
  void setStatus(Status next);

  Services services_;
  Status status_;
  uint64_t generation_ = 0;
  uint64_t playbackSerial_ = 0;
  std::optional<AudioPlaybackEnv> resolved_;
  std::unique_ptr<SoundPlayback> playback_;
  std::shared_ptr<LoadedAudio> loaded_;  // owns the file the playback reads
  ChangeObservers observers_;
  Liveness liveness_;
};

}  // namespace orlume::app
