#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>

#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/ProcessNames.hpp"
#include "OrlumeCore/Capture/Linux/SwayFocus.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {

namespace {

std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return text;
}

std::optional<std::string> processName(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!comm || !std::getline(comm, name)) return std::nullopt;
  return nonBlank(name);
}

// Every name of the window for the blocklist: those it gives, then its process's.
std::vector<std::string> namesOf(std::initializer_list<const std::optional<std::string>*> given,
                                 std::optional<int32_t> pid) {
  std::vector<std::string> names;
  const auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const std::optional<std::string>* name : given) {
    if (const auto blank = nonBlank(*name)) add(*blank);
  }
  if (pid) {
    for (const std::string& name : processNames("/proc", *pid)) add(name);
  }
  return names;
}

}  // namespace

WaylandContextProvider::WaylandContextProvider(std::shared_ptr<DisplayRegistry> displays,
                                               std::shared_ptr<PortalFrameGrabber> grabber)
    : WaylandContextProvider(std::move(displays), std::move(grabber), Options{}) {}

WaylandContextProvider::WaylandContextProvider(std::shared_ptr<DisplayRegistry> displays,
                                               std::shared_ptr<PortalFrameGrabber> grabber, Options options)
    : displays_(std::move(displays)), grabber_(std::move(grabber)), options_(std::move(options)) {
  if (!options_.ownWindows) options_.ownWindows = OwnWindowsWatch::forUser();
}

std::optional<int64_t> WaylandContextProvider::resolve(const DisplayInfo& info) {
  if (!displays_) return std::nullopt;
  try {
    return displays_->resolve(info);
  } catch (const std::exception&) {
    return std::nullopt;  // this display goes without a row id for this cycle only
  }
}

WaylandContextProvider::Foreground WaylandContextProvider::readForeground() {
  Foreground front;
  const auto sway = options_.swaySocket ? options_.swaySocket : sway_focus::socketOfEnvironment();
  if (sway && !sway->empty()) {
    const sway_focus::Answer answer = sway_focus::ask(*sway, options_.windowDeadline);
    if (answer.answered) {
      if (!answer.focused) return front;  // nothing has the keyboard: an empty workspace
      const sway_focus::FocusedWindow& window = *answer.focused;
      front.pid = window.pid;
      const auto process = window.pid ? processName(*window.pid) : std::nullopt;
      // An Xwayland window is known by its class, as on X11: its process may be an interpreter
      // drawing another program's window (KeePass 2 runs in mono).
      front.context.appBundleId = window.appId ? window.appId : window.windowClass ? window.windowClass : process;
      front.context.appName = process;
      front.context.otherNames =
          namesOf({&window.appId, &window.windowInstance, &window.windowClass}, window.pid);
      front.context.windowTitle = nonBlank(window.title);
      front.context.ownAppWindow = PrivacyGate::isOwnAppWindow(process, window.appId) ||
                                   PrivacyGate::isOwnAppWindow(window.windowInstance, window.windowClass);
      if (front.pid && front.context.appBundleId &&
          SystemContextProvider::browserBundleIDs().contains(*front.context.appBundleId)) {
        front.context.url =
            AtspiReader::shared().documentUrl(*front.pid, std::chrono::steady_clock::now() + options_.urlDeadline);
      }
      return front;
    }
  }
  const auto active = AtspiReader::shared().activeWindow(std::chrono::steady_clock::now() + options_.windowDeadline);
  if (!active) return front;
  front.pid = active->pid;
  const auto process = processName(active->pid);
  front.context.appBundleId = process;
  front.context.appName = nonBlank(active->applicationName) ? active->applicationName : process;
  front.context.otherNames = namesOf({&active->applicationName}, active->pid);
  front.context.windowTitle = nonBlank(active->title);
  front.context.ownAppWindow = PrivacyGate::isOwnAppWindow(process, active->applicationName);
  if (front.context.appBundleId && SystemContextProvider::browserBundleIDs().contains(*front.context.appBundleId)) {
    front.context.url =
        AtspiReader::shared().documentUrl(active->pid, std::chrono::steady_clock::now() + options_.urlDeadline);
  }
  return front;
}

CaptureContext WaylandContextProvider::currentContext() {
  Foreground front = readForeground();
  const auto monitors = grabber_ ? grabber_->displays() : std::vector<PortalDisplay>{};
  if (!monitors.empty()) front.context.displayId = resolve(monitors.front().info());
  return front.context;
}

std::vector<DisplayContext> WaylandContextProvider::currentDisplayContexts() {
  const auto monitors = grabber_ ? grabber_->displays() : std::vector<PortalDisplay>{};
  if (monitors.empty()) {
    // Before the screen cast is open no monitor is known. A capture now would be filed under no
    // display, and the same screen would come back as a new window once the monitor is known;
    // so none is offered until the session opens (the permission check of the same cycle opens
    // it). Only a cast that waits with a reason leaves the one unnamed main display, on which
    // the cycle then records why the screen is not read.
    if (grabber_ && !grabber_->waitingReason()) return {};
    return ContextProvider::currentDisplayContexts();
  }
  Foreground front = readForeground();
  // No program can tell where a window lies on a Wayland screen, so the app's windows cannot be
  // masked out of a frame as on X11: the screen is not read while any of them shows or may show,
  // focused or behind another window (the status popover, a browse window), on whichever monitor.
  // The app's own flag tells it at once and whatever the desktop's accessibility setting; a
  // flag that cannot tell counts as a window shown.
  const bool ownWindowShows = front.context.ownAppWindow || options_.ownWindows->check().mayShow;
  std::vector<DisplayContext> contexts;
  for (size_t i = 0; i < monitors.size(); ++i) {
    DisplayContext display;
    display.cgDisplayID = monitors[i].cgDisplayID;
    display.isForeground = i == 0;
    if (display.isForeground) display.context = front.context;
    display.context.ownAppWindow = ownWindowShows;
    display.context.displayId = resolve(monitors[i].info());
    contexts.push_back(std::move(display));
  }
  return contexts;
}

std::vector<OCRLine> WaylandContextProvider::foregroundAccessibleText() {
  const auto active = AtspiReader::shared().activeWindow(std::chrono::steady_clock::now() + options_.windowDeadline);
  if (!active) return {};
  std::vector<OCRLine> lines;
  for (auto& text : AtspiReader::shared().windowText(active->pid, std::chrono::steady_clock::now() + options_.textDeadline)) {
    lines.emplace_back(std::move(text), 1.0f);
  }
  return lines;
}

}  // namespace orlume
