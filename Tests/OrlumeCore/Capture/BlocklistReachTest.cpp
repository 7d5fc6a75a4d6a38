#include "OrlumeCore/Capture/BlocklistReach.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Each named password manager by the toolkit it is really built with: those built with GTK join
// the accessibility bus whatever the desktop's setting, so the blocklist holds for them with the
// setting off; every other one is said to be recorded until the setting is on and it is reopened.
TEST(BlocklistReachTest, OnlyThePasswordManagersBuiltWithGtkAreToldWhateverTheSetting) {
  const struct {
    const char* name;
    bool gtk;
  } programs[] = {
      {"Passwords and Keys", true},  // GTK
      {"Secrets", true},             // GTK 4
      {"KDE Wallet Manager", false},  // Qt
      {"KeePassXC", false},           // Qt
      {"KeePass 2", false},           // Mono WinForms
      {"KeePassX", false},            // Qt
      {"KeeWeb", false},              // Electron
      {"Bitwarden", false},           // Electron
      {"1Password", false},           // Electron
      {"Enpass", false},              // Qt
      {"QtPass", false},              // Qt
      {"Proton Pass", false},         // Electron
      {"NordPass", false},            // Electron
      {"Buttercup", false},           // Electron
  };
  const std::vector<std::string>& always = blocklist_reach::onTheBusAlways();
  const std::vector<std::string> others = blocklist_reach::onTheBusOnlyWithTheSetting();
  for (const auto& program : programs) {
    ASSERT_TRUE(contains(PrivacyConfig::defaultBlockedApplicationNames(), program.name)) << program.name;
    EXPECT_EQ(contains(always, program.name), program.gtk) << program.name;
    EXPECT_EQ(contains(others, program.name), !program.gtk) << program.name;
  }
  // Every named manager is in exactly one of the two, in the blocklist's order.
  std::vector<std::string> both = always;
  both.insert(both.end(), others.begin(), others.end());
  std::vector<std::string> named = PrivacyConfig::defaultBlockedApplicationNames();
  std::sort(both.begin(), both.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(both, named);
  EXPECT_EQ(always, (std::vector<std::string>{"Passwords and Keys", "Secrets"}));
}

TEST(BlocklistReachTest, NamesAreJoinedAsASentenceSaysThem) {
  const struct {
    std::vector<std::string> names;
    const char* prose;
  } cases[] = {
      {{}, ""},
      {{"Secrets"}, "Secrets"},
      {{"Passwords and Keys", "Secrets"}, "Passwords and Keys and Secrets"},
      {{"KeePassXC", "Bitwarden", "Buttercup"}, "KeePassXC, Bitwarden and Buttercup"},
  };
  for (const auto& c : cases) EXPECT_EQ(blocklist_reach::inProse(c.names), c.prose);
}

// The daemon's line with the setting off says which managers are recorded and which are kept out
// all the same; once on, that the blocklist holds and what waits for a reopen.
TEST(BlocklistReachTest, TheLogLineSaysWhatHoldsForEachKindOfProgram) {
  const std::string off = blocklist_reach::logLine(false);
  EXPECT_EQ(off,
            "blocklist: which program has the keyboard can't be told with the desktop's accessibility setting off — "
            "password managers other than Passwords and Keys and Secrets (built with GTK, kept out all the same) are "
            "recorded like any other program until it is on (and they are reopened)");
  const std::string on = blocklist_reach::logLine(true);
  EXPECT_EQ(on,
            "blocklist: the desktop's accessibility setting is on — a password manager with the keyboard is no longer "
            "recorded; one opened before it was turned on is recorded until it is reopened (Passwords and Keys and "
            "Secrets hold at once)");
  // A bus that answers says what it said before the question was asked of the bus at all.
  EXPECT_EQ(blocklist_reach::logLine(false, true), off);
  EXPECT_EQ(blocklist_reach::logLine(true, true), on);
  // No bus at all: no program tells it, GTK's neither, so none is kept out.
  EXPECT_EQ(blocklist_reach::logLine(false, false),
            "blocklist: which program has the keyboard can't be told: no accessibility bus answers in this session "
            "— every password manager is recorded like any other program until the bus runs (at-spi2-core) with the "
            "desktop's accessibility setting on");
  // A setting read as on came over a bus: the line for it holds whatever the second answer.
  EXPECT_EQ(blocklist_reach::logLine(true, false), on);
}

}  // namespace
}  // namespace orlume
