#include "OrlumeCore/Common/OffsetDateText.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace orlume {
namespace {

constexpr int64_t kInstant = 1'772'546'700'000'000'000;  // Tue 3 Mar 2026 14:05 UTC

TEST(OffsetDateTextTest, WritesTheInstantAtItsOwnOffsetElseInTheCurrentZone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));

  EXPECT_EQ(formatOffsetDate(kInstant, "EEE d MMM yyyy, h:mm a", 0), "Tue 3 Mar 2026, 2:05 PM");
  EXPECT_EQ(formatOffsetDate(kInstant, "HH:mm", -5 * 3600 - 1800), "08:35");
  EXPECT_EQ(formatOffsetDate(kInstant, "HH:mm", 18 * 3600), "08:05");
  // Tokyo: nine hours east, for no offset and for one no zone can have.
  EXPECT_EQ(formatOffsetDate(kInstant, "HH:mm"), "23:05");
  EXPECT_EQ(formatOffsetDate(kInstant, "HH:mm", 18 * 3600 + 1), "23:05");
  EXPECT_EQ(formatOffsetDate(kInstant, "HH:mm", -86'400), "23:05");

  icu::TimeZone::setDefault(*zone);
  icu::Locale::setDefault(locale, status);
}

}  // namespace
}  // namespace orlume
