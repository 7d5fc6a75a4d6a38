#include "orlume/AppCore/DaemonLogTail.hpp"

#include <algorithm>
#include <fstream>

#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFileName = "orlume-daemon.log";

bool isBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Control characters would move the cursor or ring a bell in whatever shows the line.
std::string cleaned(const std::string& line) {
  std::string kept;
  for (unsigned char c : line) {
    if (c == '\t' || c >= 0x20) kept.push_back(static_cast<char>(c));
  }
  if (kept.size() <= DaemonLogTail::maxLineBytes) return kept;
  size_t cut = DaemonLogTail::maxLineBytes;
  // Never in the middle of a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
  return kept.substr(0, cut) + "\u2026";
}

}  // namespace

fs::path DaemonLogTail::location(const XdgDirectories& directories) {
  return directories.stateHome() / OrlumeStore::productFolderName / kLogFileName;
}

std::vector<std::string> DaemonLogTail::read(const fs::path& log, size_t lines) {
  std::vector<std::string> found;
  try {
    std::ifstream in(log, std::ios::binary);
    if (!in) return found;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return found;
    const std::streamoff start = size > static_cast<std::streamoff>(windowBytes) ? size - windowBytes : 0;
    in.seekg(start);
    std::string window(static_cast<size_t>(size - start), '\0');
    in.read(window.data(), static_cast<std::streamsize>(window.size()));
    window.resize(static_cast<size_t>(in.gcount()));
    // A window that starts inside a line holds only that line's end: drop it.
    size_t first = 0;
    if (start > 0) {
      const size_t feed = window.find('\n');
      first = feed == std::string::npos ? window.size() : feed + 1;
    }
    std::vector<std::string> all;
    size_t at = first;
    while (at < window.size()) {
      size_t feed = window.find('\n', at);
      if (feed == std::string::npos) feed = window.size();
      std::string line = window.substr(at, feed - at);
      if (!isBlank(line)) all.push_back(cleaned(line));
      at = feed + 1;
    }
    const size_t keep = std::min(lines, all.size());
    found.assign(all.end() - static_cast<std::ptrdiff_t>(keep), all.end());
  } catch (...) {
    found.clear();
  }
  return found;
}

}  // namespace orlume::app
