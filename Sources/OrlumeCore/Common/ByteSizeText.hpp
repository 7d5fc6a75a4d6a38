// A file size as people read it in a log line or a command's report, in decimal units. A pure
// function; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace orlume {

// Rounded to the nearest unit shown, never down to nothing: "640 bytes", "1 byte", "38 kB",
// "4.2 MB" (one decimal below 10 MB), "127 MB". A kilobyte is 1,000 bytes, a megabyte
// 1,000,000, as everywhere else the programs count megabytes. Negative counts read as bytes.
std::string byteSizeText(int64_t bytes);

}  // namespace orlume
