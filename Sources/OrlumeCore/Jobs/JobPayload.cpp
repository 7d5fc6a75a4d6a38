#include "OrlumeCore/Jobs/JobPayload.hpp"

#include <charconv>
#include <string_view>

namespace orlume {

std::optional<int64_t> parseRowIdPayload(const std::optional<std::string>& payload) {
  if (!payload || payload->empty()) return std::nullopt;
  std::string_view text = *payload;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the most negative id is accepted.
  const std::string signedDigits = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

}  // namespace orlume
