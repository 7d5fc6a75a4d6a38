// One system-wide key combination, grabbed on the X root window so that it reaches the app
// while any other program is in front. The grab covers every state of the lock keys (Caps Lock,
// Num Lock, Scroll Lock), which X otherwise counts as modifiers. A press calls `onFire` on the
// GUI thread once, just after Qt has seen the press (so that a window it activates asks with the
// press's time); held-down repeats do not fire again until the key is released.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orlume::ui {

class HotKey {
 public:
  // X keysym of the space bar and the Alt (Mod1) modifier mask: the recall panel's combination.
  static constexpr uint32_t spaceKeysym = 0x0020;
  static constexpr uint16_t altModifier = 0x0008;

  // Grabs the combination; null when there is no X connection or another client holds any
  // variant of it (then nothing stays grabbed).
  static std::unique_ptr<HotKey> create(uint32_t keysym, uint16_t modifiers, std::function<void()> onFire);
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // This instance's number in the process: 1 for the first, never reused, never 0.
  uint32_t id() const noexcept { return id_; }

  // Delivers one key event of the display connection; true when it was a release or repeat of
  // this process's hot key (a firing press goes on to Qt).
  // Called by the native event filter that the first hot key installs.
  static bool dispatch(const void* xcbEvent);

 private:
  struct Grab {
    uint8_t keycode;
    uint16_t modifiers;
  };
  HotKey(uint32_t id, uint16_t modifiers, std::function<void()> onFire);
  void ungrabAll();

  uint32_t id_;
  uint16_t modifiers_;
  uint16_t lockMask_ = 0;
  uint32_t root_ = 0;
  std::vector<uint8_t> keycodes_;
  std::vector<Grab> grabs_;
  std::function<void()> onFire_;
  bool isDown_ = false;
};

}  // namespace orlume::ui
