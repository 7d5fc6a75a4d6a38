// What a user reads when the Wayland screen cast waits: their words, the back-end that answered
// when it is known, and what they can do.
#include "OrlumeCore/Capture/ScreenCastProblem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

using Kind = ScreenCastProblem::Kind;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ScreenCastProblem, EachKindSaysWhatHappenedAndWhatTheUserCanDo) {
  struct Case {
    const char* name;
    ScreenCastProblem problem;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  const std::string ended = "the portal ended Start without a screen (answer 2)";
  const Case cases[] = {
      {"the wlroots portal ends Start",
       {Kind::endedWithoutScreen, "wlr", ended},
       {"The wlroots portal (xdg-desktop-portal-wlr) ended the request without sharing a screen",
        "ask again in Orlume\u2019s setup", "if it never asked, it cannot share the screen on this session"},
       {"answer 2", "Start"}},
      {"an unknown back-end ends Start",
       {Kind::endedWithoutScreen, std::nullopt, ended},
       {"The desktop\u2019s screen-sharing portal ended the request"},
       {"answer 2"}},
      {"the user declines GNOME's dialog",
       {Kind::refused, "gnome", "the screen-cast request was refused"},
       {"declined in the dialog of GNOME\u2019s portal (xdg-desktop-portal-gnome)", "choose Share"},
       {"refused"}},
      {"no portal",
       {Kind::portalMissing, std::nullopt, "no desktop portal offers screen casts on this session"},
       {"No screen-sharing portal answers", "Install xdg-desktop-portal", "PipeWire"},
       {}},
      {"a call that failed keeps its detail and says Orlume retries",
       {Kind::failed, "kde", "the portal did not answer Start in time"},
       {"KDE\u2019s portal (xdg-desktop-portal-kde) could not share the screen (the portal did not answer Start in "
        "time)",
        "tries again by itself"},
       {}},
      {"a broken stream",
       {Kind::streamFailed, "gnome", "the stream ended"},
       {"The screen was shared, but its PipeWire stream failed (the stream ended)", "tries again by itself"},
       {}},
      {"GNOME's dialog waits for the user",
       {Kind::awaitingAnswer, "gnome", "waiting for the portal's answer"},
       {"waits for your answer to the share dialog of GNOME\u2019s portal (xdg-desktop-portal-gnome)", "press Share"},
       {"cannot share the screen", "tries again"}},
  };
  for (const Case& c : cases) {
    const std::string reason = c.problem.reason();
    for (const auto& part : c.says) EXPECT_TRUE(contains(reason, part)) << c.name << ": " << reason;
    for (const auto& part : c.neverSays) EXPECT_FALSE(contains(reason, part)) << c.name << ": " << reason;
    EXPECT_EQ(reason.back(), '.') << c.name << ": a whole sentence";
  }
}

TEST(ScreenCastProblem, BackEndsAreNamedAsTheirPackagesAndOddNamesNotAtAll) {
  struct Case {
    std::optional<std::string> backEnd;
    std::string words;
  };
  const Case cases[] = {
      {"wlr", "the wlroots portal (xdg-desktop-portal-wlr)"},
      {"gnome", "GNOME\u2019s portal (xdg-desktop-portal-gnome)"},
      {"lxqt", "xdg-desktop-portal-lxqt"},
      {std::nullopt, "the desktop\u2019s screen-sharing portal"},
      {"", "the desktop\u2019s screen-sharing portal"},
      // A name from the bus reaches status texts only when it is a plain word.
      {"evil name; rm -rf", "the desktop\u2019s screen-sharing portal"},
      {std::string(41, 'a'), "the desktop\u2019s screen-sharing portal"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenCastProblem::backEndWords(c.backEnd), c.words) << c.backEnd.value_or("-");
}

}  // namespace
}  // namespace orlume
