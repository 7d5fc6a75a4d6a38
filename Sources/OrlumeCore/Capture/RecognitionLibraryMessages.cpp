#include "OrlumeCore/Capture/RecognitionLibraryMessages.hpp"

#include <allheaders.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace orlume {

namespace {

std::mutex& routeMutex() {
  static std::mutex mu;
  return mu;
}

// guarded by routeMutex()
std::function<void(std::string_view)>& route() {
  static std::function<void(std::string_view)> log;
  return log;
}

}  // namespace

void RecognitionLibraryMessages::routeTo(std::function<void(std::string_view)> log) {
  std::lock_guard lock(routeMutex());
  const bool routed = static_cast<bool>(log);
  route() = std::move(log);
  // Null gives the library back its own writer to standard error.
  leptSetStderrHandler(routed ? &RecognitionLibraryMessages::deliver : nullptr);
}

void RecognitionLibraryMessages::deliver(const char* message) {
  if (message == nullptr) return;
  std::function<void(std::string_view)> log;
  {
    std::lock_guard lock(routeMutex());
    log = route();
  }
  const std::string_view text(message);
  if (!log) {
    std::fputs(message, stderr);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) log("recognition library: " + std::string(line));
    start = end + 1;
  }
}

}  // namespace orlume
