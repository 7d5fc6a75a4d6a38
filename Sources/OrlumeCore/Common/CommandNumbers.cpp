#include "OrlumeCore/Common/CommandNumbers.hpp"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

namespace orlume {

std::optional<int64_t> parseSignedDecimal(std::string_view text) {
  // from_chars takes a leading minus but no plus; a plus is allowed only before a digit.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDecimalSeconds(std::string_view text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string copy(text);  // strtod needs the terminating zero
  // The C locale's form whatever the user's locale says: "1.5" is one and a half everywhere.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  const double value = ::strtod_l(copy.c_str(), &end, cLocale);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

}  // namespace orlume
