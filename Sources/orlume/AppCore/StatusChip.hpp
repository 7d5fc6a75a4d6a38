// What the setup, settings and status views draw as a status capsule or tint, without the
// colours themselves: those belong to the Qt view kit. Plain values.
#pragma once

#include <string>

namespace orlume::app {

// The view kit's two-colour gradients; their first colour doubles as a flat tint.
enum class Accent { blue, cyan, purple, ember, teal, amber, green };

// The look of a status capsule: its icon and tint follow the state.
enum class ChipState { done, busy, waiting, failed };

struct StatusChip {
  std::string text;
  ChipState state = ChipState::waiting;

  bool operator==(const StatusChip&) const = default;
};

}  // namespace orlume::app
