// The Wayland screen's grant and wait as readiness shows them: granted only once a cast opened,
// waiting with its reason since the first failure, with the next try the real retries set.
#include "OrlumeCore/Observability/ScreenCastStatus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'800'000'000 * kSecond;

TEST(ScreenCastStatus, TheScreenIsGrantedOnlyOnceACastOpenedAndWaitsWithItsReasonOtherwise) {
  ScreenCastStatus status;
  EXPECT_EQ(status.grant(), PermissionState::notDetermined) << "no answer yet";
  EXPECT_EQ(status.captureWaiting(), std::nullopt);

  // What the portal answers in turn: each step's expected grant, the wait's start and next try.
  struct Step {
    const char* name;
    bool opens;
    std::string reason;
    std::optional<int64_t> nextAttemptNs;
    int64_t atNs;
    bool changes;
    PermissionState grant;
    std::optional<int64_t> sinceNs;
  };
  const Step steps[] = {
      {"first Start ends without a screen", false, "ended", kStart + 30 * kSecond, kStart, true, PermissionState::denied,
       kStart},
      {"the same answer seen again within the wait", false, "ended", kStart + 30 * kSecond, kStart + 2 * kSecond, false,
       PermissionState::denied, kStart},
      // Each real retry moves the next try on: a readiness line never counts down to 0 for good.
      {"the retry 30 s later fails alike", false, "ended", kStart + 60 * kSecond, kStart + 30 * kSecond, true,
       PermissionState::denied, kStart},
      {"a new reason keeps the wait's start", false, "declined", std::nullopt, kStart + 61 * kSecond, true,
       PermissionState::denied, kStart},
      {"the cast opens", true, "", std::nullopt, kStart + 90 * kSecond, true, PermissionState::granted, std::nullopt},
      {"still open", true, "", std::nullopt, kStart + 92 * kSecond, false, PermissionState::granted, std::nullopt},
      {"a later failure starts a new wait", false, "stream", kStart + 130 * kSecond, kStart + 100 * kSecond, true,
       PermissionState::denied, kStart + 100 * kSecond},
  };
  for (const Step& step : steps) {
    const bool changed = step.opens ? status.opened() : status.waiting(step.reason, step.nextAttemptNs, step.atNs);
    EXPECT_EQ(changed, step.changes) << step.name;
    EXPECT_EQ(status.grant(), step.grant) << step.name;
    const auto waiting = status.captureWaiting();
    ASSERT_EQ(waiting.has_value(), step.sinceNs.has_value()) << step.name;
    if (!waiting) continue;
    EXPECT_EQ(waiting->cause, CaptureWaiting::Cause::screenCastUnavailable) << step.name;
    EXPECT_EQ(waiting->message, step.reason) << step.name;
    EXPECT_EQ(waiting->sinceNs, *step.sinceNs) << step.name;
    EXPECT_EQ(waiting->nextAttemptNs, step.nextAttemptNs) << step.name;
  }
}

// While the share dialog is open the screen is not determined, whatever came before, and no try
// is due: the user's answer is what comes next.
TEST(ScreenCastStatus, AnOpenShareDialogWaitsForTheUsersAnswer) {
  ScreenCastStatus status;
  EXPECT_TRUE(status.asking(kStart));
  EXPECT_FALSE(status.asking(kStart + kSecond)) << "the same dialog";
  EXPECT_EQ(status.grant(), PermissionState::notDetermined);
  const CaptureWaiting dialog{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = ScreenCastStatus::dialogWords,
                              .sinceNs = kStart,
                              .nextAttemptNs = std::nullopt,
                              .dialogOpen = true};
  EXPECT_EQ(status.captureWaiting(), dialog);

  // Cancel, then Check Again: the refusal's wait keeps its start, and the dialog opens again.
  EXPECT_TRUE(status.waiting("declined", std::nullopt, kStart + 20 * kSecond));
  EXPECT_EQ(status.grant(), PermissionState::denied);
  EXPECT_FALSE(status.captureWaiting()->dialogOpen);
  EXPECT_TRUE(status.asking(kStart + 40 * kSecond));
  EXPECT_EQ(status.grant(), PermissionState::notDetermined);
  EXPECT_EQ(status.captureWaiting(), dialog);

  EXPECT_TRUE(status.opened());
  EXPECT_EQ(status.grant(), PermissionState::granted);
  EXPECT_EQ(status.captureWaiting(), std::nullopt);
}

TEST(ScreenCastStatus, AskingAgainReachesTheCastOnceItIsThere) {
  ScreenCastStatus status;
  EXPECT_FALSE(status.askAgain()) << "no cast yet (or an X11 session): nothing to ask";
  int asked = 0;
  status.setAskAgain([&] { ++asked; });
  EXPECT_TRUE(status.askAgain());
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace orlume
