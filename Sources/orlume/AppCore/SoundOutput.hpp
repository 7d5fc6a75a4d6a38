// The sound server seam of the app's players: one decodable file played from an offset, with
// pause, resume and stop. The product plays through PulseAudio (PipeWire serves it too); tests
// use a stand-in that records what was asked. Implementations are callable from the main thread;
// they never block it on the sound server.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlume::app {

// One file being played. Destroying it stops the sound and waits until the file is no longer
// read, so its owner may delete the file right after.
class SoundPlayback {
 public:
  SoundPlayback() = default;
  virtual ~SoundPlayback() = default;
  SoundPlayback(const SoundPlayback&) = delete;
  SoundPlayback& operator=(const SoundPlayback&) = delete;

  virtual void pause() = 0;
  virtual void resume() = 0;
};

class SoundOutput {
 public:
  // Called once from any thread when the file has played to its end (nothing) or playback
  // failed (the reason: no sound server, a decode error). Never called after the playback was
  // destroyed.
  using Finished = std::function<void(std::optional<std::string> failure)>;

  SoundOutput() = default;
  virtual ~SoundOutput() = default;
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Starts `file` at `offsetSeconds` from its start and returns at once; every failure arrives
  // through `finished`.
  virtual std::unique_ptr<SoundPlayback> play(const std::filesystem::path& file, double offsetSeconds,
                                              Finished finished) = 0;
};

// The product's output: decoding with FFmpeg, sound through a PulseAudio server: `server`
// ("unix:<socket>"), or the user's own when absent.
std::shared_ptr<SoundOutput> makePulseSoundOutput(std::optional<std::string> server = std::nullopt);

}  // namespace orlume::app
