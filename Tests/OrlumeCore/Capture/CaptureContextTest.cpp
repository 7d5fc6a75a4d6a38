#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OrlumeCore/Capture/CaptureDecision.hpp"
#include "OrlumeCore/Capture/Display.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/StaticContextProvider.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using SkipReason = CaptureDecision::SkipReason;

TEST(ContextProvider, DefaultsGiveOneForegroundMainDisplayAndNoText) {
  const CaptureContext context{"org.gnome.TextEditor", "Text Editor", "notes.txt", std::nullopt, std::nullopt, false, {}};
  testing::ContextOnlyProvider provider(context);
  const auto displays = provider.currentDisplayContexts();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].cgDisplayID, ContextProvider::mainDisplayID);
  EXPECT_EQ(displays[0].context, context);
  EXPECT_TRUE(displays[0].isForeground);
  EXPECT_TRUE(provider.foregroundAccessibleText().empty());
}

TEST(CaptureDecision, WordsRoundTripAndMatchEventKinds) {
  for (const SkipReason reason : allSkipReasons()) {
    EXPECT_EQ(skipReasonFromString(toString(reason)), reason);
    EXPECT_TRUE(captureStateEventKindFromString(toString(reason)).has_value()) << toString(reason);
  }
  EXPECT_EQ(toString(SkipReason::excluded), "app_excluded");
  EXPECT_EQ(toString(SkipReason::passwordField), "password_field_skipped");
  EXPECT_FALSE(skipReasonFromString("Screen_Locked").has_value());
  for (const CaptureTrigger trigger : allCaptureTriggers()) {
    EXPECT_EQ(captureTriggerFromString(toString(trigger)), trigger);
  }
  EXPECT_EQ(allCaptureTriggers().size(), 5u);
  EXPECT_FALSE(captureTriggerFromString("windowchanged").has_value());
  EXPECT_TRUE(CaptureDecision::capture().capturesAFrame());
  EXPECT_FALSE(CaptureDecision::skip(SkipReason::idle).capturesAFrame());
  EXPECT_NE(CaptureDecision::skip(SkipReason::idle), CaptureDecision::skip(SkipReason::fullscreen));
}

TEST(PrivacyGate, PasswordFieldFirstThenBlocklist) {
  struct Case {
    std::optional<std::string> app;
    bool secureField;
    bool skipSecureFields;
    std::optional<SkipReason> expected;
  };
  const std::vector<Case> cases = {
      {"bitwarden", true, true, SkipReason::passwordField},
      {"bitwarden", true, false, SkipReason::excluded},
      {"org.gnome.Terminal", true, false, std::nullopt},
      {"org.gnome.Terminal", true, true, SkipReason::passwordField},
      {std::nullopt, false, true, std::nullopt},
      {"org.keepassxc.KeePassXC", false, true, SkipReason::excluded},
      {"org.keepassxc.keepassxc", false, true, std::nullopt},  // letter case differs
      // The window-class forms the X11 context reports for the Linux builds are blocked too.
      {"Bitwarden", false, true, SkipReason::excluded},
      {"1Password", false, true, SkipReason::excluded},
      {"KeePassXC", false, true, SkipReason::excluded},
      {"bitwarden-desktop", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    PrivacyConfig config = PrivacyConfig::defaults();
    config.skipSecureFields = c.skipSecureFields;
    EXPECT_EQ(PrivacyGate::exclusion(c.app, c.secureField, config), c.expected) << c.app.value_or("-");
    EXPECT_EQ(PrivacyGate::isAllowed(c.app, c.secureField, config), !c.expected.has_value());
  }
  EXPECT_TRUE(PrivacyConfig::defaults().skipSecureFields);
}

TEST(PrivacyGate, LinuxPasswordManagersAreBlockedByEveryNameTheirWindowsGive) {
  // What the list blocked before stays blocked.
  for (const char* before : {"1password", "1Password", "com.agilebits.onepassword7", "com.agilebits.onepassword",
                             "bitwarden", "Bitwarden", "org.keepassxc.KeePassXC", "KeePassXC", "keepassxc",
                             "com.dashlane.dashlanephonefinal", "in.sinew.Walletx", "com.lastpass.LastPass"}) {
    EXPECT_TRUE(PrivacyConfig::defaultBlocklist().contains(before)) << before;
  }
  // Window of a password manager as each session kind reports it: X11 gives the desktop-file id
  // (else the window class) and the process name; Wayland the process name and the name on the
  // accessibility bus.
  const struct {
    std::optional<std::string> identifier, applicationName;
    bool blocked;
  } windows[] = {
      {"org.gnome.seahorse.Application", "seahorse", true},  // Passwords and Keys, GTK on X11
      {"Seahorse", std::nullopt, true},                       // its window class alone
      {"seahorse", "Passwords and Keys", true},               // on Wayland
      {"org.kde.kwalletmanager5", "kwalletmanager5", true},
      {"kwalletmanager5", std::nullopt, true},
      {"org.gnome.World.Secrets", "secrets", true},
      {"KeePass2", "mono", true},  // KeePass 2 under Mono: its window class
      {"mono", "KeePass", true},   // … and the name it gives the accessibility bus
      {"python3", "KeePassXC", true},  // a Qt window named so, whatever process draws it
      {"Keepassx", "keepassx", true},
      {"QtPass", "qtpass", true},
      {"Enpass", "Enpass", true},
      {"Pwsafe", "pwsafe", true},
      {"com.bitwarden.desktop", std::nullopt, true},
      {"org.gnome.Terminal", "gnome-terminal-", false},
      {"firefox", "Firefox", false},
      {"keepassxc-proxy-helper", std::nullopt, false},  // names are whole, never a part
      {"seahorse ", std::nullopt, false},
      {"SEAHORSE", "Keepassxc", false},  // letter case counts
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& w : windows) {
    CaptureContext window;
    window.appBundleId = w.identifier;
    window.appName = w.applicationName;
    EXPECT_EQ(PrivacyGate::exclusion(window, false, PrivacyConfig::defaults()),
              w.blocked ? std::optional(SkipReason::excluded) : std::nullopt)
        << w.identifier.value_or("-") << " / " << w.applicationName.value_or("-");
    // A focused password field still comes first, and an empty blocklist blocks no name.
    EXPECT_EQ(PrivacyGate::exclusion(window, true, PrivacyConfig::defaults()), SkipReason::passwordField);
    EXPECT_EQ(PrivacyGate::exclusion(window, false, PrivacyConfig{{}, true}), std::nullopt);
  }
  // Each password manager the user is told of blocks something, and no name is told twice.
  std::set<std::string> names;
  for (const BlockedApplication& application : PrivacyConfig::defaultBlockedApplications()) {
    EXPECT_FALSE(application.identifiers.empty()) << application.name;
  }
  for (const std::string& name : PrivacyConfig::defaultBlockedApplicationNames()) {
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  for (const char* name : {"Passwords and Keys", "KDE Wallet Manager", "Secrets", "KeePass 2", "KeePassXC"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

// Every password manager by each name its windows really give, written here by hand from the
// programs themselves (not from the list): the desktop-file or application id, the instance and
// the class of WM_CLASS, the process's command or executable name, the name on the
// accessibility bus. Each name blocks on its own, in the place the desktop reports it, beside
// names that block nothing (an interpreter, a terminal); so a manager or a name left out of the
// list fails its case.
TEST(PrivacyGate, EachPasswordManagerIsBlockedByEachNameItsWindowsGive) {
  enum class Where { identifier, applicationName, otherName };
  const struct {
    const char* manager;  // as the user is told of it; "" for a program of another platform
    const char* name;
    Where where;
  } cases[] = {
      {"Passwords and Keys", "org.gnome.seahorse.Application", Where::identifier},  // GTK application id
      {"Passwords and Keys", "seahorse", Where::applicationName},                    // its process
      {"Passwords and Keys", "Seahorse", Where::identifier},                         // WM_CLASS class
      {"Passwords and Keys", "Passwords and Keys", Where::applicationName},          // on the bus
      {"KDE Wallet Manager", "org.kde.kwalletmanager5", Where::identifier},          // KDE 5 desktop file
      {"KDE Wallet Manager", "kwalletmanager5", Where::applicationName},             // its process, 15 letters
      {"KDE Wallet Manager", "org.kde.kwalletmanager", Where::identifier},           // KDE 6 desktop file
      {"KDE Wallet Manager", "kwalletmanager", Where::otherName},                    // KDE 6 instance
      {"KDE Wallet Manager", "KWalletManager", Where::otherName},                    // its class
      {"KDE Wallet Manager", "KWallet Manager", Where::applicationName},             // on the bus
      {"KDE Wallet Manager", "Wallet Manager", Where::applicationName},
      {"Secrets", "org.gnome.World.Secrets", Where::identifier},
      {"Secrets", "secrets", Where::applicationName},
      {"Secrets", "Secrets", Where::otherName},
      {"Secrets", "org.gnome.PasswordSafe", Where::identifier},  // its former name
      {"Secrets", "gnome-passwordsafe", Where::otherName},      // … and former program, by its file
      {"KeePassXC", "org.keepassxc.KeePassXC", Where::identifier},
      {"KeePassXC", "KeePassXC", Where::identifier},
      {"KeePassXC", "keepassxc", Where::otherName},
      {"KeePass 2", "KeePass.exe", Where::otherName},  // the program mono runs
      {"KeePass 2", "keepass2", Where::otherName},     // WM_CLASS instance under mono
      {"KeePass 2", "KeePass2", Where::identifier},    // … and class
      {"KeePass 2", "KeePass", Where::applicationName},
      {"KeePass 2", "org.keepass.KeePass", Where::identifier},
      {"KeePassX", "keepassx", Where::applicationName},
      {"KeePassX", "KeePassX", Where::applicationName},
      {"KeePassX", "Keepassx", Where::identifier},
      {"KeePassX", "keepassx2", Where::otherName},
      {"KeeWeb", "keeweb", Where::otherName},
      {"KeeWeb", "KeeWeb", Where::identifier},
      {"KeeWeb", "net.antelle.keeweb", Where::identifier},
      {"Bitwarden", "bitwarden", Where::applicationName},
      {"Bitwarden", "Bitwarden", Where::identifier},
      {"Bitwarden", "com.bitwarden.desktop", Where::identifier},
      {"1Password", "1password", Where::applicationName},
      {"1Password", "1Password", Where::identifier},
      {"1Password", "com.agilebits.onepassword7", Where::identifier},
      {"1Password", "com.agilebits.onepassword", Where::identifier},
      {"Enpass", "enpass", Where::otherName},
      {"Enpass", "Enpass", Where::identifier},
      {"Enpass", "Enpass.exe", Where::otherName},
      {"QtPass", "qtpass", Where::applicationName},
      {"QtPass", "QtPass", Where::identifier},
      {"QtPass", "IJHack.QtPass", Where::identifier},
      {"Password Safe", "pwsafe", Where::applicationName},
      {"Password Safe", "Pwsafe", Where::identifier},
      {"Password Safe", "Password Safe", Where::applicationName},
      {"Proton Pass", "proton-pass", Where::applicationName},
      {"Proton Pass", "Proton Pass", Where::otherName},
      {"Proton Pass", "me.proton.Pass", Where::identifier},
      {"NordPass", "nordpass", Where::applicationName},
      {"NordPass", "NordPass", Where::identifier},
      {"NordPass", "com.nordpass.NordPass", Where::identifier},
      {"Buttercup", "buttercup", Where::applicationName},
      {"Buttercup", "Buttercup", Where::identifier},
      {"Buttercup", "pw.buttercup.desktop", Where::identifier},
      {"", "com.dashlane.dashlanephonefinal", Where::identifier},
      {"", "com.lastpass.LastPass", Where::identifier},
      {"", "in.sinew.Walletx", Where::identifier},
  };
  const std::vector<std::string> told = PrivacyConfig::defaultBlockedApplicationNames();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.manager) + ": " + c.name);
    CaptureContext window;
    window.appBundleId = "org.example.Notes";
    window.appName = "python3";
    window.otherNames = {"notes", "Notes"};
    switch (c.where) {
      case Where::identifier: window.appBundleId = c.name; break;
      case Where::applicationName: window.appName = c.name; break;
      case Where::otherName: window.otherNames.insert(window.otherNames.begin() + 1, c.name); break;
    }
    EXPECT_EQ(PrivacyGate::exclusion(window, false, PrivacyConfig::defaults()), SkipReason::excluded);
    if (*c.manager != '\0') {
      EXPECT_NE(std::find(told.begin(), told.end(), c.manager), told.end()) << "the user is not told of it";
    }
  }
  // The same window under none of those names is recorded: only a whole name counts.
  CaptureContext other;
  other.appBundleId = "org.example.Notes";
  other.appName = "mono";
  other.otherNames = {"notes", "Notes", "KeePass2.exe", "keepassxc-proxy", "Seahorse-notes"};
  EXPECT_EQ(PrivacyGate::exclusion(other, false, PrivacyConfig::defaults()), std::nullopt);
  EXPECT_EQ(told.size(), 15u) << "a password manager the user is told of has no case here";
}

TEST(PrivacyGate, TheAppsOwnWindowsAreKnownByEitherPartOfTheirWindowClass) {
  const struct {
    std::optional<std::string> instance, windowClass;
    bool own;
  } cases[] = {
      {"orlume", "orlume", true},
      {std::nullopt, "Orlume", true},
      {"orlume", std::nullopt, true},
      {"ORLUME", "Recall", true},
      {"orlumetest", "OrlumeTest", false},
      {"orlumed", "Orlumed", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrivacyGate::isOwnAppWindow(c.instance, c.windowClass), c.own)
        << c.instance.value_or("-") << " / " << c.windowClass.value_or("-");
  }
}

class DisplayRecordTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
};

TEST_F(DisplayRecordTest, RoundTripsAndRefusesADuplicateFingerprint) {
  Display display;
  display.fingerprint = "uuid:ABC";
  display.cgDisplayId = 66;
  display.widthPx = 1920;
  display.heightPx = 1080;
  display.scaleFactor = 2.0;
  display.firstSeenWallclock = 123;
  pool->write([&](DatabaseConnection& c) { display.insert(c); });
  ASSERT_TRUE(display.id.has_value());
  EXPECT_EQ(pool->read([&](DatabaseConnection& c) { return Display::fetchOne(c, *display.id); }), display);

  Display sparse;
  sparse.fingerprint = "vms:1:2:3";
  sparse.firstSeenWallclock = 5;
  pool->write([&](DatabaseConnection& c) { sparse.insert(c); });
  const auto read = pool->read([&](DatabaseConnection& c) { return Display::fetchByFingerprint(c, "vms:1:2:3"); });
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->label || read->widthPx || read->heightPx || read->scaleFactor || read->cgDisplayId);

  Display twin;
  twin.fingerprint = "uuid:ABC";
  try {
    pool->write([&](DatabaseConnection& c) { twin.insert(c); });
    FAIL() << "a second row with the same fingerprint was inserted";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
  }
}

TEST_F(DisplayRecordTest, DecodingRequiresFirstSeen) {
  EXPECT_THROW(pool->read([](DatabaseConnection& c) {
    Statement row = c.prepare(
        "SELECT 1 AS id, 'uuid:X' AS fingerprint, NULL AS label, NULL AS cg_display_id, NULL AS width_px, "
        "NULL AS height_px, NULL AS scale_factor, NULL AS first_seen_wallclock, NULL AS deleted_at");
    row.step();
    return Display::fromRow(row);
  }),
               DatabaseError);
}

}  // namespace
}  // namespace orlume
