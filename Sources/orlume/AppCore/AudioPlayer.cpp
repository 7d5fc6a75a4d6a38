#include "orlume/AppCore/AudioPlayer.hpp"

namespace orlume::app {

AudioPlayer::AudioPlayer(Services services) : services_(std::move(services)) {}

AudioPlayer::~AudioPlayer() {
  playback_.reset();
  if (loaded_) loaded_->cleanup();
}

void AudioPlayer::setStatus(Status next) {
  if (next == status_) return;
  status_ = std::move(next);
  observers_.notify();
}

void AudioPlayer::stop() {
  // A load still in flight would start sound after this stop, perhaps while the other player
  // plays: it is dropped with the item.
  ++generation_;
  release();
}

void AudioPlayer::release() {
  ++playbackSerial_;
  playback_.reset();  // waits until the file is no longer read
  if (loaded_) {
    loaded_->cleanup();
    loaded_.reset();
  }
  setStatus(Status::idle());
}

void AudioPlayer::toggle(const std::string& key, int64_t segmentId, std::optional<int64_t> startMs, int64_t wallclock) {
  if (status_.kind == Status::Kind::playing && status_.key == key && playback_) {
    playback_->pause();
    setStatus(Status::paused(key));
    return;
  }
  if (status_.kind == Status::Kind::paused && status_.key == key && playback_) {
    playback_->resume();
    setStatus(Status::playing(key));
    return;
  }
  release();
  onWillPlay();
  const uint64_t generation = ++generation_;
  setStatus(Status::loading(key));
  // The key service, the database and decryption all block, so even the first resolution runs
  // off the main thread.
  services_.executor->inBackground([this, alive = liveness_.watch(), executor = services_.executor,
                                    resolveEnv = services_.resolveEnv, loadSegment = services_.loadSegment,
                                    cached = resolved_, generation, key, segmentId, startMs, wallclock] {
    std::optional<AudioPlaybackEnv> newlyResolved;
    std::optional<AudioPlaybackEnv> env = cached;
    std::shared_ptr<LoadedAudio> loaded;
    std::optional<std::string> reason;
    std::string errorText;
    if (!env) {
      try {
        env = resolveEnv();
        newlyResolved = env;
      } catch (const std::exception& error) {
        reason = "database unavailable";
        errorText = error.what();
      }
    }
    if (env) {
      try {
        loaded = std::make_shared<LoadedAudio>(loadSegment(*env, segmentId));
      } catch (const PlaybackError& error) {
        reason = error.reason();
        errorText = error.what();
      } catch (const std::exception& error) {
        reason = "playback failed";
        errorText = error.what();
      }
    }
    executor->onMain([this, alive, generation, key, newlyResolved = std::move(newlyResolved), loaded = std::move(loaded),
                      reason = std::move(reason), errorText = std::move(errorText), startMs, wallclock]() mutable {
      if (!Liveness::isAlive(alive)) return;  // the loaded copy is deleted with its last holder
      finishLoad(generation, key, std::move(newlyResolved), std::move(loaded), std::move(reason), errorText, startMs,
                 wallclock);
    });
  });
}

void AudioPlayer::finishLoad(uint64_t generation, const std::string& key, std::optional<AudioPlaybackEnv> newlyResolved,
                             std::shared_ptr<LoadedAudio> loaded, std::optional<std::string> reason,
                             const std::string& errorText, std::optional<int64_t> startMs, int64_t wallclock) {
  if (newlyResolved && !resolved_) resolved_ = std::move(newlyResolved);
  if (reason) {
    services_.log("Orlume audio playback: " + *reason + " \u2014 " + errorText);
    if (generation == generation_) setStatus(Status::unavailable(key, *reason));
    return;
  }
  if (generation != generation_) {
    loaded->cleanup();
    return;
  }
  double offset = startMs ? static_cast<double>(*startMs) / 1000.0
                          : static_cast<double>(wallclock - loaded->segmentStart()) / 1e9;
  if (offset < 0) offset = 0;
  loaded->setCurrentTime(offset < loaded->durationSeconds() ? offset : 0);
  const uint64_t serial = ++playbackSerial_;
  loaded_ = std::move(loaded);
  playback_ = services_.output->play(
      loaded_->url(), loaded_->currentTime(),
      [alive = liveness_.watch(), executor = services_.executor, serial, this](std::optional<std::string> failure) {
        executor->onMain([this, alive, serial, failure = std::move(failure)] {
          if (Liveness::isAlive(alive)) finishPlayback(serial, failure);
        });
      });
  setStatus(Status::playing(key));
}

void AudioPlayer::finishPlayback(uint64_t playbackSerial, const std::optional<std::string>& failure) {
  if (playbackSerial != playbackSerial_) return;  // an item already stopped or replaced
  const std::string key = status_.key;
  stop();
  if (failure) {
    services_.log("Orlume audio playback: playback failed \u2014 " + *failure);
    setStatus(Status::unavailable(key, "playback failed"));
  }
}

}  // namespace orlume::app
