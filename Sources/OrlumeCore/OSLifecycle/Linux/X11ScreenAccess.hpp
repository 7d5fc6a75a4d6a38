// Raw XCB for the screen-recording check. Convention: never throws; anything that goes wrong
// (no display, a refused connection, a refused image request) answers false.
#pragma once

#include <mutex>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace orlume::x11_screen_access {

// Whether an X display opens and one pixel of its default screen's root window can be read.
// `display` names the display (":1"); nothing means $DISPLAY. Any thread; blocks until the
// server answers.
bool canReadRootWindow(const std::optional<std::string>& display);

// The same question asked again and again over one kept connection: opening one costs more
// than the question when it is asked every cycle. A connection that broke is dropped after
// its answer (false), and the next question connects anew. Thread-safe; one question at a
// time.
class RootWindowCheck {
 public:
  explicit RootWindowCheck(std::optional<std::string> display) : display_(std::move(display)) {}
  ~RootWindowCheck();
  RootWindowCheck(const RootWindowCheck&) = delete;
  RootWindowCheck& operator=(const RootWindowCheck&) = delete;

  bool canRead();

 private:
  const std::optional<std::string> display_;
  std::mutex mu_;
  xcb_connection_t* connection_ = nullptr;  // guarded by mu_
  int screenNumber_ = 0;                    // guarded by mu_
};

}  // namespace orlume::x11_screen_access
