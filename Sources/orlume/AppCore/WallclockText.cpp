#include "orlume/AppCore/WallclockText.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace orlume::app {

WallclockText::WallclockText(std::optional<std::string> locale, std::optional<std::string> timeZone)
    : locale_(std::move(locale)), timeZone_(std::move(timeZone)) {}

std::string WallclockText::format(int64_t wallclockNanos, std::string_view pattern) const {
  const icu::Locale locale = locale_ ? icu::Locale(locale_->c_str()) : icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())),
                                  locale, status);
  if (U_FAILURE(status)) return {};
  if (timeZone_) {
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone_)));
  }
  const double seconds = static_cast<double>(wallclockNanos) / 1e9;
  icu::UnicodeString text;
  formatter.format(seconds * 1000.0, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace orlume::app
