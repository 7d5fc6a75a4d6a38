// Waits until nothing as large as text changes on an X display: a terminal draws what it was
// given in its own time, and on a busy machine a first capture taken before it finished would
// make the rest of the page a real change. Whether it stood still within `within`.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/ContentGrid.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

inline bool textStandsStill(const std::string& display, std::chrono::seconds within) {
  using namespace std::chrono_literals;
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = display});
  std::optional<ContentGrid> previous;
  int stillGrabs = 0;
  return waitForCondition(
      [&] {
        ContentGrid current = ContentGrid::of(*grabber.grab(ContextProvider::mainDisplayID).image);
        stillGrabs = previous && !current.hasTextSizedChange(*previous) ? stillGrabs + 1 : 0;
        previous = std::move(current);
        return stillGrabs >= 3;
      },
      within, 250ms);
}

}  // namespace orlume::testing
