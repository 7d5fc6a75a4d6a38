// What `orlumed readiness` and `health` say about the running daemon's capture wait, and the
// screen grant other processes take from that daemon on a Wayland session.
#include "orlumed/CaptureWaitingLine.hpp"

#include <gtest/gtest.h>

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'800'000'000 * kSecond;

ReadinessState waitingState(std::optional<int64_t> nextAttemptNs) {
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                        .message = "The wlroots portal ended the request without sharing a screen.",
                                        .sinceNs = kNow - 95 * kSecond,
                                        .nextAttemptNs = nextAttemptNs};
  return state;
}

TEST(CaptureWaitingLine, TheNextTryIsTheOneTheDaemonPlans) {
  struct Case {
    const char* name;
    std::optional<int64_t> nextAttemptNs;
    const char* ending;
  };
  const Case cases[] = {
      {"a try 25 s away", kNow + 25 * kSecond, "(for 95s, next try within 25s)"},
      {"part of a second counts as a whole one", kNow + kSecond / 2, "(for 95s, next try within 1s)"},
      {"a try that is due", kNow, "(for 95s, next try due now)"},
      {"a try overdue while the portal answers", kNow - 3 * kSecond, "(for 95s, next try due now)"},
      {"no try planned after a refusal", std::nullopt,
       "(for 95s, no new try until you ask for one (Check Again in the app\u2019s setup))"},
  };
  for (const Case& c : cases) {
    const auto line = captureWaitingLine(waitingState(c.nextAttemptNs), kNow);
    ASSERT_TRUE(line.has_value()) << c.name;
    EXPECT_TRUE(line->starts_with("capture: \u26A0 WAITING \u2014 the screen is not shared yet: The wlroots portal"))
        << *line;
    EXPECT_TRUE(line->ends_with(c.ending)) << c.name << ": " << *line;
  }
}

// While the share dialog is open no try is due, however long ago one was planned.
TEST(CaptureWaitingLine, AnOpenShareDialogSaysCaptureStartsOnceItIsAnswered) {
  ReadinessState state = waitingState(kNow - 3 * kSecond);
  state.captureWaiting->message = "The screen waits for you to answer the desktop\u2019s share dialog.";
  state.captureWaiting->nextAttemptNs.reset();
  state.captureWaiting->dialogOpen = true;
  const auto line = captureWaitingLine(state, kNow);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line,
            "capture: \u26A0 WAITING \u2014 the screen is not shared yet: The screen waits for you to answer the "
            "desktop\u2019s share dialog. (for 95s, capture starts once you answer it)");
  EXPECT_EQ(daemonScreenCastWait(state, kNow), state.captureWaiting);
  EXPECT_EQ(daemonScreenCastWait(state, kNow + 44 * kSecond), std::nullopt) << "a daemon silent for 46 s";
  state.captureWaiting->cause = CaptureWaiting::Cause::keyringLocked;
  EXPECT_EQ(daemonScreenCastWait(state, kNow), std::nullopt) << "not the screen's wait";
}

// Only a live daemon's word that the app's windows hold the screen back is passed on.
TEST(CaptureWaitingLine, TheScreenHeldBackForTheAppsWindowsIsToldFromALiveDaemonOnly) {
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  EXPECT_EQ(daemonScreenHeldBack(state, kNow), std::nullopt) << "nothing held back";
  state.screenHeldBack = OwnWindowsPause{.sinceNs = kNow - 600 * kSecond, .windows = {"browse"}};
  const auto said = daemonScreenHeldBack(state, kNow);
  ASSERT_TRUE(said.has_value());
  EXPECT_TRUE(said->starts_with("not recorded since ")) << *said;
  EXPECT_TRUE(said->ends_with(" while Orlume\u2019s browse window is the active window")) << *said;
  EXPECT_EQ(daemonScreenHeldBack(state, kNow + 44 * kSecond), std::nullopt) << "a daemon silent for 46 s";
  EXPECT_EQ(daemonScreenHeldBack(std::nullopt, kNow), std::nullopt);
}

TEST(CaptureWaitingLine, OtherProcessesTakeTheScreenGrantFromALiveDaemonOnly) {
  struct Case {
    const char* name;
    std::optional<int64_t> writtenAtNs;
    PermissionState told;
    PermissionState expected;
  };
  const Case cases[] = {
      {"no daemon", std::nullopt, PermissionState::granted, PermissionState::notDetermined},
      {"a live daemon's open cast", kNow - 3 * kSecond, PermissionState::granted, PermissionState::granted},
      {"a live daemon's wait", kNow - 3 * kSecond, PermissionState::denied, PermissionState::denied},
      {"a daemon silent for 46 s", kNow - 46 * kSecond, PermissionState::granted, PermissionState::notDetermined},
  };
  for (const Case& c : cases) {
    std::optional<ReadinessState> state;
    if (c.writtenAtNs) {
      state.emplace();
      state->writtenAtNs = *c.writtenAtNs;
      state->permissions.screenRecording = c.told;
    }
    EXPECT_EQ(daemonScreenCastGrant(state, kNow), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orlume::daemon
