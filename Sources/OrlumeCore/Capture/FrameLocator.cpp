#include "OrlumeCore/Capture/FrameLocator.hpp"

#include <charconv>

namespace orlume {

namespace {

// An optional sign and one or more ASCII digits, nothing else, within 64 bits.
std::optional<int64_t> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::string FrameLocator::encoded() const {
  return "v" + std::to_string(version) + ";display:" + (displayId ? std::to_string(*displayId) : "-") +
         ";t:" + std::to_string(captureNanos);
}

std::optional<FrameLocator> FrameLocator::decode(std::string_view text) {
  int64_t version = currentVersion;
  std::optional<int64_t> displayId;
  std::optional<int64_t> captureNanos;

  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;

    const size_t keyStart = piece.find_first_not_of(':');
    const size_t colon = keyStart == std::string_view::npos ? std::string_view::npos : piece.find(':', keyStart);
    const bool hasTwoParts = colon != std::string_view::npos && colon + 1 < piece.size();
    if (hasTwoParts) {
      const std::string_view key = piece.substr(keyStart, colon - keyStart);
      const std::string_view value = piece.substr(colon + 1);
      if (key == "display") {
        displayId = value == "-" ? std::nullopt : parseDecimal(value);
      } else if (key == "t") {
        captureNanos = parseDecimal(value);
      }
    } else if (piece.front() == 'v' && piece.size() > 1) {
      if (const auto parsed = parseDecimal(piece.substr(1))) version = *parsed;
    }
  }
  if (!captureNanos) return std::nullopt;
  return FrameLocator(displayId, *captureNanos, version);
}

}  // namespace orlume
