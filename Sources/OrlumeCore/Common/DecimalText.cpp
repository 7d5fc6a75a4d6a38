#include "OrlumeCore/Common/DecimalText.hpp"

#include <charconv>
#include <string>

namespace orlume {

std::optional<int64_t> parseSignedDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the most negative value is accepted.
  const std::string signedDigits = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

}  // namespace orlume
