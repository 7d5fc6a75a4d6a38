#include "orlumed/CaptureStartRetry.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;
using Cause = CaptureWaiting::Cause;

KeyStoreError keyError(KeyServiceCondition condition) {
  return KeyStoreError::keychain(1, "what the keyring said", condition);
}

// A scripted start: each attempt takes the next outcome (nothing = success); the fake clock
// advances only by the sleeps asked for, and the key service's condition follows a script of
// its own over that clock.
struct StartScript {
  std::deque<std::function<void()>> outcomes;  // throws or returns
  std::function<KeyServiceCondition(std::chrono::nanoseconds)> conditionAt;
  std::chrono::nanoseconds clock{0};
  std::vector<std::chrono::nanoseconds> attemptTimes;
  std::vector<std::string> lines;
  std::vector<std::optional<CaptureWaiting>> shown;

  bool run() {
    CaptureStartServices services{
        .attempt =
            [this] {
              attemptTimes.push_back(clock);
              auto outcome = std::move(outcomes.front());
              outcomes.pop_front();
              outcome();
            },
        .keyCondition = [this] { return conditionAt ? conditionAt(clock) : KeyServiceCondition::usable; },
        .show = [this](const std::optional<CaptureWaiting>& waiting) { shown.push_back(waiting); },
        .sleep = [this](std::chrono::nanoseconds duration, std::stop_token) { clock += duration; },
        .now = [this] { return static_cast<int64_t>(clock.count()); },
        .log = [this](std::string_view line) { lines.emplace_back(line); }};
    return CaptureStartRetry::startWhenPossible(services, std::stop_token());
  }
};

std::function<void()> succeed() {
  return [] {};
}
template <class Error>
std::function<void()> fail(Error error) {
  return [error] { throw error; };
}

TEST(CaptureStartRetry, CausesComeFromTheKeyServiceConditionElseTheDatabase) {
  struct Case {
    std::function<void()> thrown;
    Cause cause;
  };
  const std::vector<Case> cases = {
      {fail(keyError(KeyServiceCondition::keyringLocked)), Cause::keyringLocked},
      {fail(keyError(KeyServiceCondition::noSessionBus)), Cause::noSessionBus},
      {fail(keyError(KeyServiceCondition::noKeyService)), Cause::noKeyService},
      {fail(KeyStoreError::unexpectedData()), Cause::keyStoreFailed},
      {fail(std::runtime_error("SQLite error 14: unable to open database file")), Cause::databaseUnavailable},
      {fail(XdgDirectories::Error("no home folder")), Cause::databaseUnavailable},
  };
  for (const Case& c : cases) {
    try {
      c.thrown();
      FAIL();
    } catch (const std::exception& error) {
      EXPECT_EQ(CaptureStartRetry::causeOf(error), c.cause) << error.what();
    }
  }
}

TEST(CaptureStartRetry, AFirstAttemptThatSucceedsShowsAndLogsNothing) {
  StartScript script;
  script.outcomes = {succeed()};
  EXPECT_TRUE(script.run());
  EXPECT_TRUE(script.lines.empty());
  EXPECT_TRUE(script.shown.empty());
}

// The database cannot be opened: attempts back off 1, 2, 4 ... up to 60 s, and the one cause
// is logged once however often it repeats.
TEST(CaptureStartRetry, BacksOffUpToAMinuteWithOneLinePerCause) {
  StartScript script;
  for (int i = 0; i < 9; ++i) script.outcomes.push_back(fail(std::runtime_error("SQLite error 14: unable to open")));
  script.outcomes.push_back(succeed());
  EXPECT_TRUE(script.run());

  std::vector<int64_t> gaps;
  for (size_t i = 1; i < script.attemptTimes.size(); ++i) {
    gaps.push_back(std::chrono::duration_cast<std::chrono::seconds>(script.attemptTimes[i] - script.attemptTimes[i - 1])
                       .count());
  }
  EXPECT_EQ(gaps, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  ASSERT_EQ(script.lines.size(), 2u);
  EXPECT_EQ(script.lines[0],
            "capture engine FAILED to start: SQLite error 14: unable to open \u2014 waiting (the database cannot be "
            "opened), trying again with a back-off of up to 60s");
  EXPECT_EQ(script.lines[1], "capture engine can start now, after 10 attempts (the database cannot be opened no more)");

  // Readiness shows the cause from the first failure, with the time of the next attempt, and
  // nothing once capture can start.
  ASSERT_EQ(script.shown.size(), 10u);
  ASSERT_TRUE(script.shown.front().has_value());
  EXPECT_EQ(script.shown.front()->cause, Cause::databaseUnavailable);
  EXPECT_EQ(script.shown.front()->sinceNs, 0);
  EXPECT_EQ(script.shown.front()->nextAttemptNs, 1'000'000'000);
  EXPECT_EQ(script.shown[8]->sinceNs, 0);
  EXPECT_FALSE(script.shown.back().has_value());
}

TEST(CaptureStartRetry, EachChangeOfCauseIsLoggedOnceAndRestartsTheBackOff) {
  StartScript script;
  script.outcomes = {fail(keyError(KeyServiceCondition::noSessionBus)), fail(keyError(KeyServiceCondition::noSessionBus)),
                     fail(keyError(KeyServiceCondition::keyringLocked)), fail(keyError(KeyServiceCondition::keyringLocked)),
                     succeed()};
  script.conditionAt = [](std::chrono::nanoseconds) { return KeyServiceCondition::keyringLocked; };
  EXPECT_TRUE(script.run());
  ASSERT_EQ(script.lines.size(), 3u);
  EXPECT_NE(script.lines[0].find("(no session bus)"), std::string::npos) << script.lines[0];
  EXPECT_NE(script.lines[1].find("(the keyring is locked)"), std::string::npos) << script.lines[1];
  EXPECT_EQ(script.shown[2]->cause, Cause::keyringLocked);
  EXPECT_EQ(script.shown[2]->sinceNs, script.attemptTimes[2].count());
  // The bus appeared at once (the condition moved on), then the locked keyring backs off
  // from 1 s again.
  EXPECT_EQ(script.attemptTimes[2] - script.attemptTimes[1], 1s);
  EXPECT_EQ(script.attemptTimes[3] - script.attemptTimes[2], 1s);
  EXPECT_EQ(script.attemptTimes[4] - script.attemptTimes[3], 2s);
}

// A keyring unlocked long into the wait: the next attempt comes within a second of the
// unlock, not at the end of a minute's back-off.
TEST(CaptureStartRetry, AnUnlockedKeyringEndsTheWaitWithinASecond) {
  StartScript script;
  const auto unlockedAt = 200s + 300ms;
  script.conditionAt = [&](std::chrono::nanoseconds now) {
    return now >= unlockedAt ? KeyServiceCondition::usable : KeyServiceCondition::keyringLocked;
  };
  for (int i = 0; i < 20; ++i) {
    script.outcomes.push_back([&] {
      if (script.clock < unlockedAt) throw keyError(KeyServiceCondition::keyringLocked);
    });
  }
  EXPECT_TRUE(script.run());
  ASSERT_GE(script.attemptTimes.size(), 2u);
  const auto lastAttempt = script.attemptTimes.back();
  EXPECT_GE(lastAttempt, unlockedAt);
  EXPECT_LE(lastAttempt, unlockedAt + 1s);
  EXPECT_EQ(script.lines.size(), 2u);
}

TEST(CaptureStartRetry, AStopEndsTheAttempts) {
  std::stop_source stop;
  int attempts = 0;
  CaptureStartServices services{
      .attempt =
          [&] {
            ++attempts;
            throw std::runtime_error("no database");
          },
      .keyCondition = {},
      .show = [](const std::optional<CaptureWaiting>&) {},
      .sleep = [&](std::chrono::nanoseconds, std::stop_token) { stop.request_stop(); },
      .now = [] { return int64_t{0}; },
      .log = [](std::string_view) {}};
  EXPECT_FALSE(CaptureStartRetry::startWhenPossible(services, stop.get_token()));
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace orlume::daemon
