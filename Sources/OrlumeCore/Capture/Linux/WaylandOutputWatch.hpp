// The compositor's monitors as a Wayland client sees them: every wl_output global of the
// session's display, with the name the compositor gives it ("HEADLESS-1", "DP-2") where it says
// one. A screen-cast session does not follow monitors plugged in or out, so its owner asks
// changes() on each capture tick and reopens the cast when the count moved. Reading never
// blocks: events already sent by the compositor are taken in, nothing is waited for.
// Convention: the constructor throws WaylandOutputError when the display cannot be reached;
// afterwards a broken connection only stops the changes (broken() tells).
// Thread-safe: one mutex serialises everything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;

namespace orlume {

class WaylandOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WaylandOutputWatch {
 public:
  // `display`: a socket name in XDG_RUNTIME_DIR or an absolute path; nothing = WAYLAND_DISPLAY.
  // Takes in the outputs present now before it returns.
  explicit WaylandOutputWatch(const std::optional<std::string>& display = std::nullopt);
  ~WaylandOutputWatch();
  WaylandOutputWatch(const WaylandOutputWatch&) = delete;
  WaylandOutputWatch& operator=(const WaylandOutputWatch&) = delete;

  // How many times an output came or went since the watch began (0 until one does).
  uint64_t changes();
  // The outputs present, in the order the compositor announced them; an output that has not
  // said its name yet is "" (compositors before the name event never do).
  std::vector<std::string> outputs();
  bool broken();

  struct Output;  // one wl_output global and what it said of itself

 private:
  void takeInEvents();  // needs mu_

  std::mutex mu_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;  // guarded by mu_
  uint64_t changes_ = 0;                          // guarded by mu_
  bool started_ = false;                          // guarded by mu_: the first outputs are no change
  bool broken_ = false;                           // guarded by mu_

  friend struct WaylandOutputListeners;
};

}  // namespace orlume
