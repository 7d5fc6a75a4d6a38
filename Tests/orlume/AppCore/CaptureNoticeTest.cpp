// When the app tells, without a tray, that the screen is recorded, and in which words.
#include "orlume/AppCore/CaptureNotice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "orlume/AppCore/BlocklistText.hpp"

namespace orlume::app {
namespace {

CaptureNotice::Facts dueFacts() {
  return {.read = true,
          .serviceRunning = true,
          .setupNeeded = false,
          .captureWaits = false,
          .paused = false,
          .heldBack = false,
          .trayShown = false};
}

// Told only while the screen is recorded and nothing shows it: no tray, the daemon running with
// nothing to set up, nothing waited for, not paused, and no window of the app holding it back.
TEST(CaptureNoticeTest, IsDueOnlyWhileTheScreenIsRecordedAndNoTrayShowsIt) {
  using Facts = CaptureNotice::Facts;
  struct Case {
    const char* name;
    void (*change)(Facts&);
    bool due;
  };
  const Case cases[] = {
      {"recorded, no tray", [](Facts&) {}, true},
      {"a tray shows it", [](Facts& f) { f.trayShown = true; }, false},
      {"nothing read yet", [](Facts& f) { f.read = false; }, false},
      {"the service does not run", [](Facts& f) { f.serviceRunning = false; }, false},
      {"setup still needed", [](Facts& f) { f.setupNeeded = true; }, false},
      {"the share dialog waits", [](Facts& f) { f.captureWaits = true; }, false},
      {"paused", [](Facts& f) { f.paused = true; }, false},
      {"held back by the app's windows", [](Facts& f) { f.heldBack = true; }, false},
      {"setup still on screen", [](Facts& f) { f.setupOpen = true; }, false},
      {"no speech model yet", [](Facts& f) { f.speechModelPresent = false; }, true},
      {"no sound server", [](Facts& f) { f.soundRecorded = false; }, true},
  };
  for (const Case& c : cases) {
    Facts facts = dueFacts();
    c.change(facts);
    EXPECT_EQ(CaptureNotice::due(facts), c.due) << c.name;
  }
}

// The words name the way back this desktop has: a new launch, and the hot key once there is one.
TEST(CaptureNoticeTest, SaysHowToReachTheAppOnThisDesktop) {
  const std::string plain = CaptureNotice::body({.tray = false, .hotKey = std::nullopt}, dueFacts());
  EXPECT_NE(plain.find("launch Orlume again"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("opens recall"), std::string::npos) << plain;
  const std::string withKey = CaptureNotice::body({.tray = false, .hotKey = "Super+R"}, dueFacts());
  EXPECT_TRUE(withKey.ends_with(" Super+R opens recall.")) << withKey;
}

// Sound is said to be searchable only once speech can be transcribed, and recorded only while
// the sound server answers.
TEST(CaptureNoticeTest, SaysWhatOfTheSoundIsKeptAndFoundNow) {
  struct Case {
    const char* name;
    bool soundRecorded;
    bool speechModelPresent;
    std::string says;
    std::vector<std::string> never;
  };
  const Case cases[] = {
      {"sound and its model", true, true, "What you see and hear is kept on this computer and searchable.", {}},
      {"no speech model yet", true, false,
       "What you hear is kept too, and becomes searchable once the speech model is downloaded.",
       {"see and hear is kept", "hear is kept on this computer and searchable"}},
      {"no sound server", false, true, "no sound is recorded", {"hear"}},
      {"neither", false, false, "no sound is recorded", {"hear"}},
  };
  for (const Case& c : cases) {
    CaptureNotice::Facts facts = dueFacts();
    facts.soundRecorded = c.soundRecorded;
    facts.speechModelPresent = c.speechModelPresent;
    const std::string body = CaptureNotice::body({.tray = false, .hotKey = std::nullopt}, facts);
    EXPECT_NE(body.find(c.says), std::string::npos) << c.name << ": " << body;
    EXPECT_TRUE(body.starts_with("What you see is kept on this computer and searchable") || (c.soundRecorded &&
                                                                                             c.speechModelPresent))
        << c.name << ": " << body;
    for (const std::string& word : c.never) EXPECT_EQ(body.find(word), std::string::npos) << c.name << ": " << body;
  }
}

// Where the running service cannot tell which program has the keyboard, the notice says that
// password managers are recorded now and what turns the setting on, before the user relies on
// the blocklist; otherwise it says nothing of them.
TEST(CaptureNoticeTest, SaysPasswordManagersAreRecordedWhereTheServiceCannotTellWhoHasTheKeyboard) {
  const struct {
    const char* name;
    std::optional<bool> knows;
    bool running;
    bool says;
  } cases[] = {
      {"cannot tell", false, true, true},
      {"can tell", true, true, false},
      {"does not say", std::nullopt, true, false},
      {"cannot tell, but stopped", false, false, false},
  };
  for (const auto& c : cases) {
    ReadinessState state;
    state.knowsKeyboardProgram = c.knows;
    CaptureNotice::Facts facts = dueFacts();
    facts.blocklistNote = BlocklistText::blindSpot(state, c.running);
    const std::string body = CaptureNotice::body({.tray = false, .hotKey = std::nullopt}, facts);
    EXPECT_EQ(body.find("Password managers are recorded like any other program now") != std::string::npos, c.says)
        << c.name << ": " << body;
    EXPECT_EQ(body.find("toolkit-accessibility true") != std::string::npos, c.says) << c.name << ": " << body;
    EXPECT_EQ(body.find("reopen your password manager") != std::string::npos, c.says) << c.name << ": " << body;
    EXPECT_NE(body.find("launch Orlume again"), std::string::npos) << c.name << ": " << body;
  }
  EXPECT_EQ(BlocklistText::blindSpot(std::nullopt, true), std::nullopt) << "no readiness document";
}

}  // namespace
}  // namespace orlume::app
