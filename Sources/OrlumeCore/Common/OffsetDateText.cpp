#include "OrlumeCore/Common/OffsetDateText.hpp"

#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace orlume {

bool isValidZoneOffset(int64_t offsetSeconds) {
  constexpr int64_t limit = 18 * 3600;
  return offsetSeconds >= -limit && offsetSeconds <= limit;
}

std::string formatOffsetDate(int64_t wallclockNanos, std::string_view pattern, std::optional<int64_t> offsetSeconds) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())),
                                  icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return {};
  if (offsetSeconds && isValidZoneOffset(*offsetSeconds)) {
    formatter.adoptTimeZone(new icu::SimpleTimeZone(static_cast<int32_t>(*offsetSeconds * 1000), "GMT"));
  }
  const double seconds = static_cast<double>(wallclockNanos) / 1e9;
  icu::UnicodeString text;
  formatter.format(seconds * 1000.0, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace orlume
