// The context provider of a Wayland session. A Wayland compositor tells no client which window
// is in front, but for sway, which tells it over its IPC socket: there the focused window's
// app_id (an Xwayland window's class), title and process come from sway. Elsewhere the active
// window comes from the accessibility bus: the window whose state is active, its title, its
// application's name and process. The process's name is the application identifier the privacy
// gate's rules match, as the window class is on X11. Displays are the
// screen cast's monitors; where a window lies cannot be read, so the active window counts on the
// main monitor and other monitors carry no application. Until the screen cast is open (or
// waits with a reason) no display is offered at all. While any window of the app shows (active
// or behind others, as the app's own flag tells, whatever the desktop's accessibility setting),
// or may show, every monitor is marked as showing it, since it may lie on any. With no active
// window known, every
// application field stays absent (never a guess). Thread-safe: calls hold no shared state
// beyond the grabber's display list and the process-wide accessibility reader.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"

namespace orlume {

class OwnWindowsWatch;
class PortalFrameGrabber;

class WaylandContextProvider final : public ContextProvider {
 public:
  struct Options {
    std::chrono::milliseconds windowDeadline{500};
    std::chrono::milliseconds urlDeadline{500};
    std::chrono::milliseconds textDeadline{2000};
    // What the app says of its windows; nothing: the user's own app (OwnWindowsWatch::forUser).
    std::shared_ptr<OwnWindowsWatch> ownWindows{};
    // sway's IPC socket; nothing: the environment's ($SWAYSOCK); empty: none.
    std::optional<std::string> swaySocket{};
  };

  // `grabber` lists the monitors (null: one unnamed main display).
  WaylandContextProvider(std::shared_ptr<DisplayRegistry> displays, std::shared_ptr<PortalFrameGrabber> grabber);
  WaylandContextProvider(std::shared_ptr<DisplayRegistry> displays, std::shared_ptr<PortalFrameGrabber> grabber,
                         Options options);

  CaptureContext currentContext() override;
  std::vector<DisplayContext> currentDisplayContexts() override;
  std::vector<OCRLine> foregroundAccessibleText() override;

 private:
  struct Foreground {
    CaptureContext context;
    std::optional<int32_t> pid;
  };
  Foreground readForeground();
  std::optional<int64_t> resolve(const DisplayInfo& info);

  std::shared_ptr<DisplayRegistry> displays_;
  std::shared_ptr<PortalFrameGrabber> grabber_;
  Options options_;
};

}  // namespace orlume
