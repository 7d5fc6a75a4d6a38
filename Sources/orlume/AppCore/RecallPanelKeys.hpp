// What a key does while the recall panel is up: the panel's own keys (mode switch, peek, open,
// ask, step back, hide, move the selection) are decided here from the recall model's state, so
// that the window layer only translates key events and carries out the action. Pure.
#pragma once

namespace orlume::app {

// The keys the panel acts on; every other key is `other`. `command` is the platform's command
// modifier (Ctrl on Linux).
enum class PanelKey { tab, returnKey, keypadEnter, escape, down, up, other };

struct RecallKeyState {
  enum class Mode { search, ask };
  bool panelVisible = false;
  Mode mode = Mode::search;
  bool peekOpen = false;
  bool answerPresent = false;
  bool asking = false;  // an answer is being generated
};

enum class PanelKeyAction {
  notHandled,      // the key goes on to the focused widget
  toggleMode,      // search <-> ask
  peekSelected,    // peek at the selected (or first) moment
  openSelected,    // open the peeked or selected moment in its window
  submitAsk,
  closePeek,
  cancelAsk,       // stop the running ask, clear the answer, status idle
  hide,            // remove the key handling and hide the panel at once
  selectNext,
  selectPrevious,
};

PanelKeyAction panelKeyAction(const RecallKeyState& state, PanelKey key, bool command);

// What the footers say Escape does now, by what it does: "clear" while it clears an answer or
// stops a question, "back to results" while it closes a peek, "close" while it hides the panel.
const char* escapeLabel(RecallKeyState state);

}  // namespace orlume::app
