// The last lines of the daemon's log, for a setup screen that has to say why the service does
// not report: the daemon writes its log before it can write anything else, so the log is where
// a failed start shows. Reads only the end of the file. Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

struct DaemonLogTail {
  static constexpr size_t defaultLines = 3;
  // A line longer than this is cut, with "…" appended.
  static constexpr size_t maxLineBytes = 240;
  // Only this much of the file's end is read.
  static constexpr size_t windowBytes = 16 * 1024;

  // $XDG_STATE_HOME/cc.zunt.orlume/orlume-daemon.log, where the daemon writes it. Throws
  // XdgDirectories::Error when no state folder can be found.
  static std::filesystem::path location(const XdgDirectories& directories = XdgDirectories());

  // The last `lines` non-blank lines, oldest first, with control characters other than tab
  // removed. Empty when the file is missing or unreadable. Never throws.
  static std::vector<std::string> read(const std::filesystem::path& log, size_t lines = defaultLines);

  DaemonLogTail() = delete;
};

}  // namespace orlume::app
