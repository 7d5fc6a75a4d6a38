// A keyboard (and a pointer) of mutter's remote-desktop service (org.gnome.Mutter.RemoteDesktop on a session
// bus) that taps Shift now and then, so that a headless GNOME session, which has no input
// devices of its own, never counts its user as idle: idle capture gates stay open as they do
// while someone works. Shift alone types nothing into the focused window. The remote-desktop
// session lives as long as this object's bus connection; everything stops when it goes.
// Not thread-safe: one owner drives it (the taps come from a thread of its own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;

namespace orlume::testing {

class RemoteDesktopKeyboard {
 public:
  // Opens and starts a remote-desktop session on the bus at `busAddress` and taps at once, then
  // every `interval`. Throws std::runtime_error when mutter's service is not there or refuses.
  RemoteDesktopKeyboard(const std::string& busAddress, std::chrono::milliseconds interval);
  ~RemoteDesktopKeyboard();
  RemoteDesktopKeyboard(const RemoteDesktopKeyboard&) = delete;
  RemoteDesktopKeyboard& operator=(const RemoteDesktopKeyboard&) = delete;

  // Types `text` (lower-case letters, digits and spaces) into the focused window. Throws
  // std::runtime_error when the compositor refuses a key.
  void type(const std::string& text);
  // Presses the keys of `keysyms` (X keysyms) in order and lets them go in reverse, as a key
  // combination ("Super+H"): no tap comes in between. Throws as type does.
  void press(const std::vector<uint32_t>& keysyms);
  // Clicks the left button at (x, y) of the screen, in pixels from its top left corner. Throws
  // as type does.
  void click(int x, int y);

 private:
  void tap();  // on the tapping thread only, after the constructor
  void call(const char* method, const char* signature, ...);

  sd_bus* bus_ = nullptr;
  std::string session_;  // the remote-desktop session's object path
  std::chrono::milliseconds interval_;
  std::mutex callMu_;  // one bus call at a time: taps and typing share the connection
  std::mutex chordMu_;  // a tap waits for a combination of keys to end
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mu_
  std::thread tapper_;
};

}  // namespace orlume::testing
