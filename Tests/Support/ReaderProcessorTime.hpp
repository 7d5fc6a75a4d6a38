// The processor time of this process together with the text readers it started (the recogniser
// works in them): those still running, read from /proc, and those that ended and were reaped. What
// a reading costs, wherever it ran. Thread-safe (it only reads).
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orlume::testing {

// Seconds of processor time of the readers this process started that still run.
inline double runningReaderSeconds() {
  double seconds = 0;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "orlume-ocr") continue;
    std::istringstream words(stat.substr(close + 2));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (fields.size() < 13 || std::stol(fields[1]) != ::getpid()) continue;
    seconds += static_cast<double>(std::stol(fields[11]) + std::stol(fields[12])) / tick;
  }
  return seconds;
}

inline double processAndReaderSeconds() {
  timespec own{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  rusage ended{};
  ::getrusage(RUSAGE_CHILDREN, &ended);
  const auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) * 1e-9 + secondsOf(ended.ru_utime) +
         secondsOf(ended.ru_stime) + runningReaderSeconds();
}

}  // namespace orlume::testing
