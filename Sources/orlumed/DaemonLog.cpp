#include "orlumed/DaemonLog.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <span>
#include <system_error>

#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

fs::path DaemonLogFile::location(const XdgDirectories& directories) {
  return directories.stateHome() / OrlumeStore::productFolderName / fileName;
}

fs::path DaemonLogFile::rotatedLocation(const fs::path& log) { return fs::path(log.string() + rotatedSuffix); }

void DaemonLogFile::prepare(const fs::path& log) {
  std::error_code ignored;
  fs::create_directories(log.parent_path(), ignored);
  std::error_code sizeError;
  const uintmax_t size = fs::file_size(log, sizeError);
  if (sizeError || size <= rotationThresholdBytes) return;
  // Each step is tried whatever the previous one did; only one older generation is kept.
  const fs::path rotated = rotatedLocation(log);
  fs::remove(rotated, ignored);
  fs::rename(log, rotated, ignored);
}

void DaemonLogFile::redirectStandardStreams(const fs::path& log) {
  // A reopen that fails leaves the stream where it was (nowhere useful, but the daemon runs on).
  if (std::freopen(log.c_str(), "a", stdout) == nullptr) std::clearerr(stdout);
  if (std::freopen(log.c_str(), "a", stderr) == nullptr) std::clearerr(stderr);
  // A reopened stream onto a file is fully buffered, standard error too: what the libraries
  // write there without flushing (the recogniser's complaints) would wait for the exit and land
  // after the last line, out of time and order. Both go out as they are written.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::string iso8601UTC(int64_t wallclockNanos) {
  int64_t seconds = wallclockNanos / 1'000'000'000;
  if (wallclockNanos % 1'000'000'000 < 0) --seconds;  // whole seconds round down, also before 1970
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  ::gmtime_r(&t, &utc);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::string daemonLogLine(int64_t wallclockNanos, pid_t pid, std::string_view message, bool component) {
  std::string line;
  line.reserve(message.size() + 48);
  line += '[';
  line += iso8601UTC(wallclockNanos);
  line += "] orlumed[";
  line += std::to_string(pid);
  line += "] ";
  // Many components already name themselves "capture: "; the prefix is not said twice.
  constexpr std::string_view prefix = "capture: ";
  if (component && !message.starts_with(prefix)) line += prefix;
  line += message;
  line += '\n';
  return line;
}

LineSink standardOutputSink() {
  return [](std::string_view line) {
    // Standard output is unbuffered and opened for appending: one write is one whole line.
    std::fflush(stdout);
    AtomicFile::writeAll(STDOUT_FILENO, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  };
}

Log makeBootLog(LineSink sink, std::function<int64_t()> now, pid_t pid) {
  return [sink = std::move(sink), now = std::move(now), pid](std::string_view message) {
    sink(daemonLogLine(now(), pid, message, false));
  };
}

Log makeComponentLog(LineSink sink, std::function<int64_t()> now, std::function<pid_t()> pid) {
  return [sink = std::move(sink), now = std::move(now), pid = std::move(pid)](std::string_view message) {
    sink(daemonLogLine(now(), pid(), message, true));
  };
}

}  // namespace orlume::daemon
