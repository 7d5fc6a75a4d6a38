// A private sound server for one test, PulseAudio itself or PipeWire's PulseAudio server
// (pipewire, pipewire-pulse and wireplumber on a private bus): its own runtime folder and socket,
// and two null sinks, "speaker" (the default sink: what the computer plays) and "room" (what a microphone
// would hear). Its default source is either the monitor of "room", which is no microphone (a
// monitor carries what is played), or the input "room-input" over that monitor, a microphone
// that hears whatever plays into "room". Every program run against it is given its
// address explicitly, so a user's own sound server is never reached. The server is stopped,
// also when the test fails, when the object goes. Not thread-safe: one owner drives it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class PrivateSoundServer {
 public:
  static constexpr const char* speakerSink = "speaker";
  static constexpr const char* roomSink = "room";
  static constexpr const char* roomInput = "room-input";

  enum class Input {
    none,       // the default source is the monitor of "room": no microphone
    hearsRoom,  // the default source is "room-input", an input that hears "room"
  };
  enum class Kind { pulseAudio, pipeWire };

  // Throws std::runtime_error when the server does not come up.
  explicit PrivateSoundServer(Input input = Input::none, Kind kind = Kind::pulseAudio);
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // "unix:<socket>".
  std::string address() const;
  Kind kind() const noexcept { return kind_; }
  // Kills the server outright, as a crash would (every program of a PipeWire server).
  void kill();
  // A new server on the same socket with the same sinks and defaults.
  void restart();

  // Runs pactl against this server; its exit status.
  int pactl(std::vector<std::string> arguments) const;
  // The names of the recording streams connected now (`pactl list source-outputs`).
  std::vector<std::string> recordingStreamNames() const;
  // The names of the playback streams connected now (`pactl list sink-inputs`).
  std::vector<std::string> playbackStreamNames() const;
  // The indices of the playback streams connected now (`pactl list short sink-inputs`), for
  // pactl's commands that change one stream.
  std::vector<std::string> playbackStreamIndices() const;
  // Plays a sound file into `sink` with paplay to its end; paplay's exit status.
  int play(const std::filesystem::path& file, const std::string& sink) const;
  // `text` spoken by espeak-ng into a WAV file in this server's folder.
  std::filesystem::path speak(const std::string& text, const std::string& name) const;

 private:
  void launch();
  void launchPulseAudio();
  void launchPipeWire();
  void startPart(std::vector<std::string> arguments, const std::string& logName);
  ChildProcess::Environment environment() const;
  // Runs a program to its end with this server's environment; its exit status and output.
  int run(std::vector<std::string> arguments, std::vector<std::string>* output = nullptr) const;
  // The media names of the streams `pactl list <kind>` shows.
  std::vector<std::string> streamNames(const std::string& kind) const;

  const Input input_;
  const Kind kind_;
  TemporaryDirectory folder_;
  std::filesystem::path socket_;
  std::vector<std::unique_ptr<ChildProcess>> parts_;  // in the order started
};

}  // namespace orlume::testing
