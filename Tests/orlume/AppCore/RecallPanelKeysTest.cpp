#include "orlume/AppCore/RecallPanelKeys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlume::app {
namespace {

using Action = PanelKeyAction;
using Mode = RecallKeyState::Mode;

RecallKeyState visible(Mode mode, bool peek = false, bool answer = false, bool asking = false) {
  return RecallKeyState{.panelVisible = true, .mode = mode, .peekOpen = peek, .answerPresent = answer, .asking = asking};
}

TEST(RecallPanelKeysTest, KeyTable) {
  const struct {
    const char* name;
    RecallKeyState state;
    PanelKey key;
    bool command;
    Action action;
  } cases[] = {
      {"tab in search", visible(Mode::search), PanelKey::tab, false, Action::toggleMode},
      {"tab in ask with a peek", visible(Mode::ask, true), PanelKey::tab, false, Action::toggleMode},
      {"return peeks", visible(Mode::search), PanelKey::returnKey, false, Action::peekSelected},
      {"enter peeks", visible(Mode::search), PanelKey::keypadEnter, false, Action::peekSelected},
      {"ctrl+return opens directly", visible(Mode::search), PanelKey::returnKey, true, Action::openSelected},
      {"return on an open peek opens", visible(Mode::search, true), PanelKey::returnKey, false, Action::openSelected},
      {"return asks", visible(Mode::ask), PanelKey::returnKey, false, Action::submitAsk},
      {"ctrl+return still asks", visible(Mode::ask), PanelKey::returnKey, true, Action::submitAsk},
      {"return on a peek in ask opens", visible(Mode::ask, true), PanelKey::keypadEnter, false, Action::openSelected},
      {"escape closes the peek first", visible(Mode::search, true), PanelKey::escape, false, Action::closePeek},
      {"escape hides in search", visible(Mode::search), PanelKey::escape, false, Action::hide},
      {"escape closes a peek in ask", visible(Mode::ask, true, true, true), PanelKey::escape, false, Action::closePeek},
      {"escape stops a running ask", visible(Mode::ask, false, false, true), PanelKey::escape, false, Action::cancelAsk},
      {"escape clears an answer", visible(Mode::ask, false, true), PanelKey::escape, false, Action::cancelAsk},
      {"escape hides an idle ask", visible(Mode::ask), PanelKey::escape, false, Action::hide},
      {"an answer does not hold escape in search", visible(Mode::search, false, true), PanelKey::escape, false,
       Action::hide},
      {"down moves", visible(Mode::search), PanelKey::down, false, Action::selectNext},
      {"up moves", visible(Mode::search), PanelKey::up, false, Action::selectPrevious},
      {"down goes to the peek", visible(Mode::search, true), PanelKey::down, false, Action::notHandled},
      {"up in ask goes to the field", visible(Mode::ask), PanelKey::up, false, Action::notHandled},
      {"letters go to the field", visible(Mode::search), PanelKey::other, false, Action::notHandled},
      {"hidden panel takes nothing", RecallKeyState{}, PanelKey::escape, false, Action::notHandled},
      {"hidden panel leaves tab", RecallKeyState{}, PanelKey::tab, false, Action::notHandled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelKeyAction(c.state, c.key, c.command), c.action) << c.name;
  }
}

// The footers name what Escape does in each state of the panel.
TEST(RecallPanelKeysTest, TheFooterSaysWhatEscapeDoes) {
  using Mode = RecallKeyState::Mode;
  const struct {
    const char* name;
    RecallKeyState state;
    std::string label;
  } cases[] = {
      {"search", {.mode = Mode::search}, "close"},
      {"an idle ask", {.mode = Mode::ask}, "close"},
      {"an answer", {.mode = Mode::ask, .answerPresent = true}, "clear"},
      {"a question running", {.mode = Mode::ask, .asking = true}, "clear"},
      {"a peek over an answer", {.mode = Mode::ask, .peekOpen = true, .answerPresent = true}, "back to results"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLabel(c.state), c.label) << c.name;
}

}  // namespace
}  // namespace orlume::app
