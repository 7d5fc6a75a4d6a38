// Every name a process is known by, read from the process table: the command name the kernel
// keeps (comm, cut to 15 characters), the base name of its executable (/proc/PID/exe) and of the
// first word of its command line (what it was started as). A window is known by the names of the
// process that draws it: a program copied or started under another name gives that name in one
// of them, whatever its window class says. Pure reads; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlume {

// The distinct names of process `pid` under `procRoot` (normally "/proc"), the command name
// first; none when the process is gone or `pid` is not positive. A name that cannot be read is
// left out; the others still count.
std::vector<std::string> processNames(const std::filesystem::path& procRoot, int64_t pid);

}  // namespace orlume
