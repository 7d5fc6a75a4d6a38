#include "orlume/AppCore/RecallPanelKeys.hpp"

namespace orlume::app {

PanelKeyAction panelKeyAction(const RecallKeyState& state, PanelKey key, bool command) {
  // Keys of a hidden panel are never consumed.
  if (!state.panelVisible) return PanelKeyAction::notHandled;
  const bool search = state.mode == RecallKeyState::Mode::search;
  switch (key) {
    case PanelKey::tab:
      return PanelKeyAction::toggleMode;
    case PanelKey::returnKey:
    case PanelKey::keypadEnter:
      if (state.peekOpen) return PanelKeyAction::openSelected;
      if (search) return command ? PanelKeyAction::openSelected : PanelKeyAction::peekSelected;
      return PanelKeyAction::submitAsk;
    case PanelKey::escape:
      if (state.peekOpen) return PanelKeyAction::closePeek;
      if (!search && (state.answerPresent || state.asking)) return PanelKeyAction::cancelAsk;
      return PanelKeyAction::hide;
    case PanelKey::down:
      return search && !state.peekOpen ? PanelKeyAction::selectNext : PanelKeyAction::notHandled;
    case PanelKey::up:
      return search && !state.peekOpen ? PanelKeyAction::selectPrevious : PanelKeyAction::notHandled;
    case PanelKey::other:
      return PanelKeyAction::notHandled;
  }
  return PanelKeyAction::notHandled;
}

const char* escapeLabel(RecallKeyState state) {
  // The footers show while the panel does.
  state.panelVisible = true;
  switch (panelKeyAction(state, PanelKey::escape, false)) {
    case PanelKeyAction::cancelAsk:
      return "clear";
    case PanelKeyAction::closePeek:
      return "back to results";
    default:
      return "close";
  }
}

}  // namespace orlume::app
