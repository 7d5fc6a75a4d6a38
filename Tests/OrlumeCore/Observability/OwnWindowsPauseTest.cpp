#include "OrlumeCore/Observability/OwnWindowsPause.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
// 2026-12-15 16:28:40 UTC.
constexpr int64_t kPausedAt = 1'797'352'120 * kSecond;

TEST(OwnWindowsPauseTest, SaysSinceWhenTheScreenIsNotRecordedAndWhichWindowsHoldIt) {
  struct Case {
    std::vector<std::string> windows;
    int64_t nowNs;
    int64_t zoneOffsetSeconds;
    const char* said;
  };
  const Case cases[] = {
      {{"browse"}, kPausedAt + 600 * kSecond, 0, "not recorded since 16:28 while Orlume\u2019s browse window is the active window"},
      {{"browse", "popover"}, kPausedAt, 0,
       "not recorded since 16:28 while one of Orlume\u2019s browse window and status popover is the active window"},
      {{"moment", "recall", "settings"}, kPausedAt, 0,
       "not recorded since 16:28 while one of Orlume\u2019s moment window, recall panel and settings window is the active window"},
      {{"setup", "atlas"}, kPausedAt, 0,
       "not recorded since 16:28 while one of Orlume\u2019s setup window and atlas window is the active window"},
      {{}, kPausedAt, 0, "not recorded since 16:28 while a window of Orlume is the active one"},
      // In the user's zone: 17:28 an hour east of UTC, 03:58 at +11:30.
      {{"browse"}, kPausedAt, 3600, "not recorded since 17:28 while Orlume\u2019s browse window is the active window"},
      {{"browse"}, kPausedAt, 41400, "not recorded since 03:58 while Orlume\u2019s browse window is the active window"},
      // Begun on another day than today: the day is said.
      {{"browse"}, kPausedAt + 8 * 3600 * kSecond, 0,
       "not recorded since Dec 15 16:28 while Orlume\u2019s browse window is the active window"},
      {{"browse"}, kPausedAt + 7 * 3600 * kSecond, 0, "not recorded since 16:28 while Orlume\u2019s browse window is the active window"},
      {{"browse"}, kPausedAt + 7 * 3600 * kSecond, 3600,
       "not recorded since Dec 15 17:28 while Orlume\u2019s browse window is the active window"},
  };
  for (const Case& c : cases) {
    const OwnWindowsPause pause{.sinceNs = kPausedAt, .windows = c.windows};
    EXPECT_EQ(pause.describe(c.nowNs, TimeZone::fixed(c.zoneOffsetSeconds)), c.said);
  }
}

TEST(OwnWindowsPauseTest, ALengthIsSaidInItsTwoLargestUnits) {
  struct Case {
    int64_t nanoseconds;
    const char* said;
  };
  const Case cases[] = {
      {-5 * kSecond, "0s"},          {0, "0s"},
      {kSecond - 1, "0s"},           {59 * kSecond + kSecond / 2, "59s"},
      {60 * kSecond, "1m 00s"},      {250 * kSecond, "4m 10s"},
      {3599 * kSecond, "59m 59s"},   {3600 * kSecond, "1h 00m"},
      {3725 * kSecond, "1h 02m"},    {30 * 3600 * kSecond, "30h 00m"},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnWindowsPause::length(c.nanoseconds), c.said) << c.nanoseconds;
}

TEST(OwnWindowsPauseTest, ItsJsonFormCarriesTheWindowsOnlyWhenNamedAndRefusesWhatIsNoPause) {
  const OwnWindowsPause named{.sinceNs = kPausedAt, .windows = {"browse", "popover"}};
  EXPECT_EQ(nlohmann::json(named).dump(), R"({"sinceNs":1797352120000000000,"windows":["browse","popover"]})");
  EXPECT_EQ(nlohmann::json(named).get<OwnWindowsPause>(), named);
  const OwnWindowsPause unnamed{.sinceNs = kPausedAt};
  EXPECT_EQ(nlohmann::json(unnamed).dump(), R"({"sinceNs":1797352120000000000})");
  EXPECT_EQ(nlohmann::json(unnamed).get<OwnWindowsPause>(), unnamed);
  for (const char* bad : {R"({"windows":["browse"]})", R"({"sinceNs":"now"})", R"({"sinceNs":1,"windows":"browse"})",
                          R"({"sinceNs":1,"windows":[3]})", R"([1])"}) {
    EXPECT_THROW(nlohmann::json::parse(bad).get<OwnWindowsPause>(), ValueCodingError) << bad;
  }
}

}  // namespace
}  // namespace orlume
