#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"

#include <time.h>

#include <cstdio>

#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"
#include "OrlumeCore/Capture/Linux/X11Error.hpp"
#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Capture/Linux/X11WindowReader.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {

namespace {

constexpr int64_t slowCycleNanos = 2'000'000'000;

DisplayInfo displayInfo(const X11Monitor& monitor) {
  return DisplayInfo(monitor.fingerprint, static_cast<int64_t>(monitor.displayId), std::nullopt,
                     static_cast<int64_t>(monitor.widthPx), static_cast<int64_t>(monitor.heightPx));
}

const X11Monitor* monitorContaining(const std::vector<X11Monitor>& monitors, int32_t x, int32_t y) {
  for (const auto& monitor : monitors) {
    if (monitor.contains(x, y)) return &monitor;
  }
  return nullptr;
}

}  // namespace

// The window with the keyboard is described the same way whether its monitor was listed or the
// cycle fell back to one display: the blocklist must see every name it gives either way.
void SystemContextProvider::showForeground(DisplaySnapshot& snapshot, const ForegroundSnapshot& front) {
  snapshot.bundleId = front.bundleId;
  snapshot.appName = front.appName;
  snapshot.otherNames = front.otherNames;
  snapshot.windowTitle = front.windowTitle;
  snapshot.ownAppWindow = front.ownAppWindow;
  snapshot.isForeground = true;
}

const std::set<std::string>& SystemContextProvider::browserBundleIDs() {
  static const std::set<std::string> browsers{
      "firefox",        "Firefox",        "org.mozilla.firefox", "google-chrome",         "Google-chrome",
      "com.google.Chrome", "google-chrome-unstable", "Google-chrome-unstable", "microsoft-edge", "Microsoft-edge",
      "com.microsoft.Edge", "brave-browser", "Brave-browser",     "com.brave.Browser"};
  return browsers;
}

SystemContextProvider::SystemContextProvider(std::shared_ptr<DisplayRegistry> displays)
    : SystemContextProvider(std::move(displays), Options{}) {}

SystemContextProvider::SystemContextProvider(std::shared_ptr<DisplayRegistry> displays, Options options)
    : displays_(std::move(displays)), options_(std::move(options)) {}

SystemContextProvider::~SystemContextProvider() = default;

int64_t SystemContextProvider::nowNanos() const {
  if (options_.monotonicNow) return options_.monotonicNow();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

XcbConnection* SystemContextProvider::connection() {
  if (connection_ && connection_->hasFailed()) connection_.reset();
  if (!connection_) {
    try {
      connection_ = XcbConnection::open(options_.displayName);
    } catch (const X11Error&) {
      return nullptr;
    }
  }
  return connection_.get();
}

SystemContextProvider::ForegroundSnapshot SystemContextProvider::readForeground(const std::vector<X11Monitor>& monitors) {
  ForegroundSnapshot snapshot;
  XcbConnection* x = connection();
  if (x == nullptr) return snapshot;
  X11WindowReader windows(*x);
  const auto active = windows.activeWindow();
  if (!active) return snapshot;
  const X11WindowInfo info = windows.describe(*active);
  snapshot.bundleId = info.appId;
  snapshot.appName = info.processName;
  snapshot.otherNames = info.names;
  snapshot.windowTitle = info.title;
  snapshot.pid = info.pid;
  snapshot.ownAppWindow = PrivacyGate::isOwnAppWindow(info.wmInstance, info.wmClass);
  if (info.x && info.y) {
    if (const X11Monitor* monitor = monitorContaining(monitors, *info.x, *info.y)) snapshot.cgDisplayID = monitor->displayId;
  }
  return snapshot;
}

std::optional<int64_t> SystemContextProvider::resolve(const std::optional<DisplayInfo>& info) {
  if (!info || !displays_) return std::nullopt;
  try {
    return displays_->resolve(*info);
  } catch (const std::exception&) {
    return std::nullopt;  // this display goes without a row id for this cycle only
  }
}

CaptureContext SystemContextProvider::currentContext() {
  ForegroundSnapshot front;
  std::optional<DisplayInfo> info;
  {
    std::lock_guard lock(mu_);
    std::vector<X11Monitor> monitors;
    try {
      if (XcbConnection* x = connection()) monitors = listMonitors(*x);
      front = readForeground(monitors);
    } catch (const X11Error&) {
      connection_.reset();
    }
    const X11Monitor* shown = nullptr;
    if (front.cgDisplayID) {
      for (const auto& monitor : monitors) {
        if (monitor.displayId == *front.cgDisplayID) shown = &monitor;
      }
    }
    if (shown == nullptr) shown = mainMonitor(monitors);
    if (shown != nullptr) info = displayInfo(*shown);
  }
  if (front.pid && front.bundleId && browserBundleIDs().contains(*front.bundleId)) {
    front.url = AtspiReader::shared().documentUrl(*front.pid, std::chrono::steady_clock::now() + options_.urlDeadline);
  }
  CaptureContext context;
  context.appBundleId = front.bundleId;
  context.appName = front.appName;
  context.otherNames = front.otherNames;
  context.windowTitle = front.windowTitle;
  context.url = front.url;
  context.displayId = resolve(info);
  context.ownAppWindow = front.ownAppWindow;
  return context;
}

std::vector<SystemContextProvider::DisplaySnapshot> SystemContextProvider::readAllDisplays() {
  std::vector<DisplaySnapshot> snapshots;
  ForegroundSnapshot front;
  {
    std::lock_guard lock(mu_);
    std::vector<X11Monitor> monitors;
    try {
      XcbConnection* x = connection();
      if (x != nullptr) monitors = listMonitors(*x);
      front = readForeground(monitors);
      const X11Monitor* main = mainMonitor(monitors);
      const uint32_t foregroundID = front.cgDisplayID.value_or(main != nullptr ? main->displayId : mainDisplayID);
      // The window list is read once, and only when another display needs it.
      std::vector<X11WindowInfo> windows;
      if (monitors.size() > 1 && x != nullptr) {
        X11WindowReader reader(*x);
        for (const xcb_window_t window : reader.applicationWindowsFrontToBack()) windows.push_back(reader.describe(window));
      }
      for (const auto& monitor : monitors) {
        DisplaySnapshot snapshot;
        snapshot.cgID = monitor.displayId;
        snapshot.info = displayInfo(monitor);
        if (monitor.displayId == foregroundID) {
          showForeground(snapshot, front);
        } else {
          for (const auto& window : windows) {
            if (!window.x || !window.y) continue;
            const int64_t midX = *window.x + static_cast<int64_t>(window.widthPx) / 2;
            const int64_t midY = *window.y + static_cast<int64_t>(window.heightPx) / 2;
            if (!monitor.contains(static_cast<int32_t>(midX), static_cast<int32_t>(midY))) continue;
            snapshot.bundleId = window.appId;
            snapshot.appName = window.processName;
            snapshot.otherNames = window.names;
            snapshot.windowTitle = window.title;
            snapshot.ownAppWindow = PrivacyGate::isOwnAppWindow(window.wmInstance, window.wmClass);
            break;
          }
        }
        snapshots.push_back(std::move(snapshot));
      }
    } catch (const X11Error&) {
      connection_.reset();
      snapshots.clear();
    }
    if (snapshots.empty()) {
      DisplaySnapshot only;
      only.cgID = front.cgDisplayID.value_or(mainDisplayID);
      showForeground(only, front);
      snapshots.push_back(std::move(only));
    }
  }
  if (front.pid && front.bundleId && browserBundleIDs().contains(*front.bundleId)) {
    for (auto& snapshot : snapshots) {
      if (snapshot.isForeground) {
        snapshot.url = AtspiReader::shared().documentUrl(*front.pid, std::chrono::steady_clock::now() + options_.urlDeadline);
      }
    }
  }
  return snapshots;
}

std::vector<DisplayContext> SystemContextProvider::currentDisplayContexts() {
  const int64_t t0 = nowNanos();
  // Every read here runs on the caller's thread; the first phase has no main-thread hop.
  const int64_t t1 = nowNanos();
  const auto snapshots = readAllDisplays();
  const int64_t t2 = nowNanos();
  std::vector<DisplayContext> contexts;
  contexts.reserve(snapshots.size());
  for (const auto& snapshot : snapshots) {
    DisplayContext display;
    display.cgDisplayID = snapshot.cgID;
    display.context.appBundleId = snapshot.bundleId;
    display.context.appName = snapshot.appName;
    display.context.otherNames = snapshot.otherNames;
    display.context.windowTitle = snapshot.windowTitle;
    display.context.url = snapshot.url;
    display.context.displayId = resolve(snapshot.info);
    display.context.ownAppWindow = snapshot.ownAppWindow;
    display.isForeground = snapshot.isForeground;
    contexts.push_back(std::move(display));
  }
  const int64_t t3 = nowNanos();
  if (t3 - t0 > slowCycleNanos) {
    const std::string line = "capture: ⏱ displayContexts slow — mainHop=" + std::to_string((t1 - t0) / 1'000'000) +
                             "ms readDisplays=" + std::to_string((t2 - t1) / 1'000'000) +
                             "ms dbResolve=" + std::to_string((t3 - t2) / 1'000'000) + "ms (#211)";
    if (options_.print) {
      options_.print(line);
    } else {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
  if (contexts.empty()) return ContextProvider::currentDisplayContexts();
  return contexts;
}

std::vector<OCRLine> SystemContextProvider::foregroundAccessibleText() {
  std::optional<int32_t> pid;
  {
    std::lock_guard lock(mu_);
    try {
      if (XcbConnection* x = connection()) {
        X11WindowReader windows(*x);
        if (const auto active = windows.activeWindow()) pid = windows.describe(*active).pid;
      }
    } catch (const X11Error&) {
      connection_.reset();
    }
  }
  if (!pid) return {};
  std::vector<OCRLine> lines;
  for (auto& text : AtspiReader::shared().windowText(*pid, std::chrono::steady_clock::now() + options_.textDeadline)) {
    lines.emplace_back(std::move(text), 1.0f);
  }
  return lines;
}

}  // namespace orlume
