// A stand-in X display that only counts who knocks, for tests that a program opens no X
// connection: it takes a free display number (with the X lock file, so no real server takes it
// meanwhile), listens where X clients look for that display (the abstract socket and the file
// in /tmp/.X11-unix, open to every user), and counts and closes each connection at once, so a
// client that tries X fails fast instead of waiting for a greeting. The count may be read from
// any thread; everything else belongs to the owner.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orlume::testing {

class X11ConnectionTrap {
 public:
  // Throws std::runtime_error when no display number can be had or the sockets cannot be made.
  X11ConnectionTrap();
  ~X11ConnectionTrap();
  X11ConnectionTrap(const X11ConnectionTrap&) = delete;
  X11ConnectionTrap& operator=(const X11ConnectionTrap&) = delete;

  // The value for DISPLAY, for example ":371".
  std::string display() const { return ":" + std::to_string(number_); }
  // Connections taken so far.
  int connections() const noexcept { return connections_.load(); }

 private:
  void serve(std::stop_token stop);
  // Closes the sockets and gives the display number back.
  void release();

  int number_ = -1;
  int abstractSocket_ = -1;
  int fileSocket_ = -1;
  int wake_ = -1;  // an eventfd that ends the wait of `serve`
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

}  // namespace orlume::testing
