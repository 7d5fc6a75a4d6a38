// Seconds since the user's last keyboard or pointer input, from the X screensaver extension
// (the server's own input clock, which covers every input device of the session).
// Thread-safe: reads are serialised on the reader's one connection.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

namespace orlume {

class X11IdleTimeReader final {
 public:
  using Log = std::function<void(std::string_view)>;

  // Connects lazily to `displayName` ("" = $DISPLAY) on the first read.
  explicit X11IdleTimeReader(std::string displayName = "", Log log = {});

  // Seconds since the last input. Never fails: without a readable X server or screensaver
  // extension it answers 0 (the user counts as present, so idle gates hold nothing back) and
  // logs that once per change of the condition; the next read tries to connect again.
  double idleSeconds();

 private:
  std::string displayName_;
  Log log_;
  std::mutex mu_;
  std::unique_ptr<XcbConnection> connection_;  // guarded by mu_
  bool reportedUnavailable_ = false;           // guarded by mu_
};

// The process-wide reader on $DISPLAY: the idle gate the capture engine and the background
// loops are given. Cheap; callable from any thread.
double systemIdleSeconds();

}  // namespace orlume
