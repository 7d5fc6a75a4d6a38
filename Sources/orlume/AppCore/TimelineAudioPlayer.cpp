#include "orlume/AppCore/TimelineAudioPlayer.hpp"

#include <algorithm>
#include <exception>

namespace orlume::app {

namespace {

constexpr int64_t nanosPerSecond = 1'000'000'000;

double offsetSeconds(int64_t at, int64_t segmentStart) {
  return static_cast<double>(at - segmentStart) / static_cast<double>(nanosPerSecond);
}

}  // namespace

TimelineAudioPlayer::TimelineAudioPlayer(Services services) : services_(std::move(services)) {}

TimelineAudioPlayer::~TimelineAudioPlayer() {
  ++generation_;
  stopTracks();
}

void TimelineAudioPlayer::changed() { observers_.notify(); }

void TimelineAudioPlayer::setStatus(Status status) {
  if (status == status_) return;
  status_ = std::move(status);
  changed();
}

void TimelineAudioPlayer::play(int64_t from) {
  stopTracks();
  if (onWillPlay) onWillPlay();
  const uint64_t g = ++generation_;
  status_ = Status::of(Status::Kind::loading);
  currentWallclock_ = from;
  changed();
  startSegment(from, g);
}

void TimelineAudioPlayer::stop() {
  ++generation_;
  stopTracks();
  if (status_.kind != Status::Kind::idle) setStatus(Status::of(Status::Kind::idle));
}

void TimelineAudioPlayer::stopTracks() {
  ticker_.cancel();
  // The playback goes first: it stops reading the file before the file's copy is removed.
  for (Track& track : tracks_) {
    track.playback.reset();
    track.loaded.cleanup();
  }
  tracks_.clear();
}

void TimelineAudioPlayer::startSegment(int64_t at, uint64_t g) {
  const std::weak_ptr<bool> alive = liveness_.watch();
  auto executor = services_.executor;
  auto resolveEnv = services_.resolveEnv;
  std::optional<AudioPlaybackEnv> cached = resolved_;
  // The environment opens the database and may ask the key service, so it is made on a worker
  // as well, once, and kept for every later request.
  executor->inBackground([this, alive, executor, resolveEnv, cached, at, g] {
    std::optional<AudioPlaybackEnv> env = cached;
    std::string envError;
    if (!env) {
      try {
        env = resolveEnv();
      } catch (const std::exception& e) {
        envError = e.what();
      }
    }
    auto result = std::make_shared<std::pair<std::vector<Track>, int64_t>>();
    std::string reason, error;
    if (env) {
      try {
        *result = resolveTracks(*env, at);
      } catch (const PlaybackError& e) {
        reason = e.reason();
        error = e.what();
      } catch (const std::exception& e) {
        reason = "playback failed";
        error = e.what();
      }
    }
    executor->onMain([this, alive, env, envError, result, reason, error, g] {
      if (!Liveness::isAlive(alive)) return;  // the tracks' copies go with `result`
      if (env && !resolved_) resolved_ = env;
      if (!env) {
        fail(g, "database unavailable", envError);
      } else if (!reason.empty()) {
        fail(g, reason, error);
      } else if (generation_ == g) {
        begin(std::move(result->first), result->second, g);
      } else {
        for (Track& track : result->first) track.loaded.cleanup();
      }
    });
  });
}

std::pair<std::vector<TimelineAudioPlayer::Track>, int64_t> TimelineAudioPlayer::resolveTracks(const AudioPlaybackEnv& env,
                                                                                                int64_t t0) {
  int64_t t = t0;
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    std::vector<SegmentRef> candidates = AudioPlaybackPath::coveringSegments(env, t);
    int64_t start = t;
    if (candidates.empty()) {
      const std::optional<SegmentRef> next = AudioPlaybackPath::nextSegment(env, t);
      if (!next || next->start - t > leadNanos) throw PlaybackError("no audio here");
      start = next->start;
      candidates = AudioPlaybackPath::coveringSegments(env, start);
      if (candidates.empty()) candidates = {*next};
    }
    // A failed load fails the attempt; the copies already made are removed with `loaded`.
    std::vector<Track> loaded;
    for (const SegmentRef& ref : candidates) loaded.push_back(Track{AudioPlaybackPath::load(env, ref.id), ref});
    std::vector<Track> playable;
    for (Track& track : loaded) {
      if (offsetSeconds(start, track.ref.start) < track.loaded.durationSeconds() - minimumRemainingSeconds) {
        playable.push_back(std::move(track));
      } else {
        track.loaded.cleanup();
      }
    }
    if (!playable.empty()) return {std::move(playable), start};
    int64_t latestEnd = candidates.front().end;
    for (const SegmentRef& ref : candidates) latestEnd = std::max(latestEnd, ref.end);
    t = latestEnd + 1;
  }
  throw PlaybackError("no audio here");
}

void TimelineAudioPlayer::begin(std::vector<Track> tracks, int64_t at, uint64_t g) {
  tracks_ = std::move(tracks);
  primary_ = 0;
  for (size_t i = 1; i < tracks_.size(); ++i) {
    if (tracks_[i].ref.end > tracks_[primary_].ref.end) primary_ = i;
  }
  const std::weak_ptr<bool> alive = liveness_.watch();
  const uint64_t started = ++begun_;
  // One after another in this turn of the main loop; the sound server mixes them.
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Track& track = tracks_[i];
    const double offset = std::max(0.0, offsetSeconds(at, track.ref.start));
    track.startOffset = offset < track.loaded.durationSeconds() ? offset : 0.0;
    track.startedAt = services_.now();
    auto executor = services_.executor;
    track.playback = services_.output->play(
        track.loaded.url(), track.startOffset,
        [this, alive, executor, started, i, g](std::optional<std::string> failure) {
          executor->onMain([this, alive, started, i, g, failure = std::move(failure)] {
            // A finish posted just before its tracks were replaced must not end their successors.
            if (!Liveness::isAlive(alive) || begun_ != started) return;
            // A playback that failed did not reach its end: going on would decrypt and fail
            // segment after segment in silence while the playhead runs. It stops with the reason.
            if (failure) {
              fail(g, "playback failed", *failure);
            } else {
              trackFinished(i);
            }
          });
        });
  }
  currentWallclock_ = at;
  status_ = Status::of(Status::Kind::playing);
  changed();
  startTicker(g);
}

double TimelineAudioPlayer::currentTime(const Track& track) const {
  const double played = static_cast<double>(services_.now() - track.startedAt) / static_cast<double>(nanosPerSecond);
  return std::min(track.loaded.durationSeconds(), track.startOffset + std::max(0.0, played));
}

void TimelineAudioPlayer::startTicker(uint64_t g) { tick(g, ticker_.start()); }

void TimelineAudioPlayer::tick(uint64_t g, TaskHandle ticker) {
  if (ticker.isCancelled() || generation_ != g) return;
  if (status_.kind == Status::Kind::playing && primary_ < tracks_.size()) {
    const Track& track = tracks_[primary_];
    const int64_t heard = track.ref.start + static_cast<int64_t>(currentTime(track) * nanosPerSecond);
    if (heard != currentWallclock_) {
      currentWallclock_ = heard;
      changed();
    }
  }
  const std::weak_ptr<bool> alive = liveness_.watch();
  services_.executor->onMainAfter(tickInterval.count(), [this, alive, g, ticker] {
    if (Liveness::isAlive(alive)) tick(g, ticker);
  });
}

void TimelineAudioPlayer::trackFinished(size_t index) {
  if (status_.kind != Status::Kind::playing || primary_ >= tracks_.size()) return;
  if (index != primary_) return;  // a secondary track ending changes nothing
  const int64_t next = std::max(currentWallclock_, tracks_[primary_].ref.end) + 1;
  const uint64_t g = generation_;
  stopTracks();
  setStatus(Status::of(Status::Kind::loading));
  startSegment(next, g);
}

void TimelineAudioPlayer::fail(uint64_t g, const std::string& reason, const std::string& error) {
  if (services_.log) services_.log("Orlume timeline audio: " + reason + " \u2014 " + error);
  if (generation_ != g) return;
  stopTracks();
  setStatus(Status::unavailable(reason));
}

}  // namespace orlume::app
