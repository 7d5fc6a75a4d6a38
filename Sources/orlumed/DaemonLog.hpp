// The daemon log: where it lives, its one-generation rotation at start, the redirection of
// standard output and error into it, and the two line forms. Boot lines read
// "[<time>] orlumed[<pid>] <message>"; the component log that every component and loop gets
// adds "capture: " after the pid. Lines are written whole with one append, so lines of
// different threads never interleave. The log functions may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

using Log = std::function<void(std::string_view)>;

struct DaemonLogFile {
  static constexpr const char* fileName = "orlume-daemon.log";
  static constexpr const char* rotatedSuffix = ".1";
  // A log above this size at start (10,000,001 bytes or more) is rotated.
  static constexpr uintmax_t rotationThresholdBytes = 10'000'000;

  // $XDG_STATE_HOME/cc.zunt.orlume/orlume-daemon.log. Throws XdgDirectories::Error.
  static std::filesystem::path location(const XdgDirectories& directories = XdgDirectories());
  static std::filesystem::path rotatedLocation(const std::filesystem::path& log);

  // Creates the log's folder, and when the log is larger than the threshold replaces the
  // rotated log with it. Every failure is ignored: the daemon then appends to whatever file
  // it can open.
  static void prepare(const std::filesystem::path& log);

  // Reopens standard output and then standard error onto the log in append mode and makes
  // both unbuffered. Failures are ignored. Call once, at process start.
  static void redirectStandardStreams(const std::filesystem::path& log);
};

// The time as ISO 8601 in UTC with whole seconds and the zone letter: "2024-05-01T09:03:07Z".
std::string iso8601UTC(int64_t wallclockNanos);

// One line with its line feed. `component` adds "capture: " before the message.
std::string daemonLogLine(int64_t wallclockNanos, pid_t pid, std::string_view message, bool component);

// Where finished lines go; the daemon's writes one line to standard output with one append.
using LineSink = std::function<void(std::string_view line)>;
LineSink standardOutputSink();

// The boot log: the pid read once, at creation. The component log: the pid read afresh for
// every line. `now` is the wall clock in nanoseconds; `pid` reads the process id.
Log makeBootLog(LineSink sink, std::function<int64_t()> now, pid_t pid);
Log makeComponentLog(LineSink sink, std::function<int64_t()> now, std::function<pid_t()> pid);

}  // namespace orlume::daemon
