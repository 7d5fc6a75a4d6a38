// The running kernel's name, release and build, as identity lines show it. Any thread.
#pragma once

#include <string>

namespace orlume {

// "<sysname> <release> <version>" from uname, e.g. "Linux 6.1.0-18-amd64 #1 SMP ... (2024-02-01)";
// "unknown" when the kernel does not answer. Never throws.
std::string operatingSystemVersion();

}  // namespace orlume
