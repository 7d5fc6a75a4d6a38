// The recall shortcut's binding through the desktop portal, against a private D-Bus daemon on
// which the test plays the portal's global shortcuts with their real names, paths and signals.
#include "orlume/AppCore/PortalGlobalShortcut.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "Support/FakeGlobalShortcutsPortal.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeGlobalShortcutsPortal;
using testing::waitForCondition;
using Outcome = PortalGlobalShortcut::Outcome;

// What the shortcut's thread reported.
struct Heard {
  std::mutex mu;
  std::optional<PortalGlobalShortcut::Result> result;
  int outcomes = 0;
  std::atomic<int> presses{0};

  std::optional<PortalGlobalShortcut::Result> outcome() {
    std::lock_guard lock(mu);
    return result;
  }
};

std::unique_ptr<PortalGlobalShortcut> bindOn(const std::string& address, Heard& heard,
                                             std::chrono::milliseconds answerTimeout = 10s) {
  PortalGlobalShortcut::Options options;
  options.busAddress = address;
  options.answerTimeout = answerTimeout;
  return std::make_unique<PortalGlobalShortcut>(
      options,
      [&heard](const PortalGlobalShortcut::Result& result) {
        std::lock_guard lock(heard.mu);
        heard.result = result;
        ++heard.outcomes;
      },
      [&heard] { ++heard.presses; });
}

TEST(PortalGlobalShortcutIntegrationTest, BindsRecallWithAltSpaceAndPassesOnOnlyItsOwnPresses) {
  testing::PrivateSessionBus bus;
  FakeGlobalShortcutsPortal portal(bus.address(), {});
  Heard heard;
  auto shortcut = bindOn(bus.address(), heard);
  ASSERT_TRUE(waitForCondition([&] { return heard.outcome().has_value(); }, 10s));
  const auto result = *heard.outcome();
  EXPECT_EQ(result.outcome, Outcome::bound) << result.reason;
  EXPECT_EQ(result.trigger, "Alt+Space");
  EXPECT_EQ(PortalGlobalShortcut::logLine(result),
            "Orlume: the recall hot key is Alt+Space (bound through the desktop's global shortcuts).");

  const auto binding = portal.binding();
  ASSERT_TRUE(binding.has_value());
  EXPECT_EQ(binding->shortcutCount, 1);
  EXPECT_EQ(binding->shortcutID, "recall");
  EXPECT_EQ(binding->preferredTrigger, "ALT+space");
  EXPECT_EQ(binding->description, "Open recall");
  EXPECT_EQ(binding->sessionHandle, portal.sessionHandle());

  // Another program's session and another shortcut of ours are not the recall key; the signals
  // arrive in order, so once the real press is heard the others were seen and dropped.
  portal.press(portal.sessionHandle() + "_other", "recall");
  portal.press(portal.sessionHandle(), "browse");
  portal.press(portal.sessionHandle(), "recall");
  ASSERT_TRUE(waitForCondition([&] { return heard.presses.load() >= 1; }, 10s));
  EXPECT_EQ(heard.presses.load(), 1);
  portal.press(portal.sessionHandle(), "recall");
  ASSERT_TRUE(waitForCondition([&] { return heard.presses.load() >= 2; }, 10s));

  shortcut.reset();
  std::lock_guard lock(heard.mu);
  EXPECT_EQ(heard.outcomes, 1);
}

struct OutcomeCase {
  const char* name;
  bool portalRuns;
  FakeGlobalShortcutsPortal::Answers answers;
  Outcome expected;
  const char* reasonPart;
};

TEST(PortalGlobalShortcutIntegrationTest, EveryWayOfNotBindingIsReportedOnceWithItsReason) {
  using Answers = FakeGlobalShortcutsPortal::Answers;
  Answers noShortcuts;
  noShortcuts.offersShortcuts = false;
  Answers sessionRefused;
  sessionRefused.createSessionCode = 1;
  Answers sessionEnded;
  sessionEnded.createSessionCode = 2;
  Answers bindRefused;
  bindRefused.bindCode = 1;
  Answers bindEnded;
  bindEnded.bindCode = 2;
  Answers nothingBound;
  nothingBound.bindsRequested = false;
  Answers neverAnswered;
  neverAnswered.answerBind = false;
  const OutcomeCase cases[] = {
      {"no portal on the bus", false, {}, Outcome::notOffered, "no global shortcut portal"},
      {"a portal without global shortcuts", true, noShortcuts, Outcome::notOffered, "no global shortcut portal"},
      {"session declined", true, sessionRefused, Outcome::refused, "declined"},
      {"session ended", true, sessionEnded, Outcome::failed, "CreateSession (answer 2)"},
      {"binding declined", true, bindRefused, Outcome::refused, "declined"},
      {"binding ended", true, bindEnded, Outcome::failed, "BindShortcuts (answer 2)"},
      {"the desktop bound nothing", true, nothingBound, Outcome::refused, "bound no recall shortcut"},
      {"no answer in time", true, neverAnswered, Outcome::failed, "did not answer BindShortcuts in time"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PrivateSessionBus bus;
    std::optional<FakeGlobalShortcutsPortal> portal;
    if (c.portalRuns) portal.emplace(bus.address(), c.answers);
    Heard heard;
    auto shortcut = bindOn(bus.address(), heard, 500ms);
    ASSERT_TRUE(waitForCondition([&] { return heard.outcome().has_value(); }, 10s));
    const auto result = *heard.outcome();
    EXPECT_EQ(result.outcome, c.expected);
    EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << result.reason;
    const std::string line = PortalGlobalShortcut::logLine(result);
    EXPECT_NE(line.find("use the tray icon to open recall."), std::string::npos) << line;
    // Nothing is bound, so a press (where a session exists) is not the recall key.
    if (portal && !portal->sessionHandle().empty()) portal->press(portal->sessionHandle(), "recall");
    shortcut.reset();
    EXPECT_EQ(heard.presses.load(), 0);
    std::lock_guard lock(heard.mu);
    EXPECT_EQ(heard.outcomes, 1);
  }
}

TEST(PortalGlobalShortcutIntegrationTest, GoingWhileTheUserIsStillAskedEndsTheWaitAndReportsNothing) {
  testing::PrivateSessionBus bus;
  FakeGlobalShortcutsPortal::Answers answers;
  answers.answerBind = false;  // the desktop's dialog stays open
  FakeGlobalShortcutsPortal portal(bus.address(), answers);
  Heard heard;
  auto shortcut = bindOn(bus.address(), heard, std::chrono::hours(1));
  ASSERT_TRUE(waitForCondition([&] { return portal.binding().has_value(); }, 10s));
  shortcut.reset();  // would hang for the hour if the wait ignored the object going
  EXPECT_FALSE(heard.outcome().has_value());
}

}  // namespace
}  // namespace orlume::app
