// The audio demonstrations: record a few seconds by hand, outside the resident daemon, and
// report what was recorded. "audio-capture" records the microphone through one capture
// controller, "system-audio-capture" what the computer plays (watching for pure silence), and
// "audio-engine-demo" both together through the daemon's audio engine. Spoken cues tell the
// person at the computer when to talk or play something and when the recording is over.
// Each handler runs on the caller's thread and blocks until done.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/Audio/AudioSilenceReporting.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments of all three: [dbpath [seconds]]; without a path, a scratch database "audio" that
// is removed afterwards. The sound server is the one PULSE_SERVER names, else the user's own.
// The segment files go to the folder "audio" beside the database and stay in plain form; no
// transcription is queued. Seconds of 0 or less are a usage error (exitUsage, nothing opened).
// A source that cannot start, or a recording that captured no segment, is reported on `out` and
// fails the command (exitFailure), as a database error does.
int audioCapture(const CommandArguments& arguments, CommandContext& context);
int systemAudioCapture(const CommandArguments& arguments, CommandContext& context);
int audioEngineDemo(const CommandArguments& arguments, CommandContext& context);

// The recording length: the second argument when there is a first one and the second reads in
// full as a finite number (decimal or hexadecimal, no surrounding spaces) whose whole part fits
// 64 bits; otherwise `defaultSeconds`.
double recordingSeconds(const CommandArguments& arguments, double defaultSeconds);

// The verdict's own name ("notRunning", "warming", ...).
std::string_view toString(AudioSilenceVerdict verdict);

}  // namespace orlume::daemon
