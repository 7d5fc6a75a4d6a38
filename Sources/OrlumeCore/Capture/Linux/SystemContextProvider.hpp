// The desktop's context provider: for every RandR monitor, which application and window it
// shows, resolved to its stable display row through the display registry. The foreground
// display is the one holding the EWMH active window (its top-left pixel), else the primary
// monitor; it carries the active window's application identifier, process name and title, and
// for a known web browser the page address read over AT-SPI. Other displays carry the front-most
// application window whose centre lies on them. Accessibility reads wait at most a short deadline
// each, and are simply absent where no accessibility bus runs. Thread-safe (calls are
// serialised on the provider's own X connection).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"

namespace orlume {

class XcbConnection;
struct X11Monitor;

class SystemContextProvider final : public ContextProvider {
 public:
  struct Options {
    std::string displayName{};                    // "" = $DISPLAY
    std::function<int64_t()> monotonicNow{};      // nanoseconds; empty = CLOCK_MONOTONIC
    std::function<void(std::string_view)> print{};  // the slow-cycle line; empty = standard output
    std::chrono::milliseconds urlDeadline{500};
    std::chrono::milliseconds textDeadline{2000};
  };

  // The application identifiers of web browsers whose page address is read: window classes and
  // desktop-file ids of Firefox, Chrome (stable and unstable), Edge and Brave.
  static const std::set<std::string>& browserBundleIDs();

  explicit SystemContextProvider(std::shared_ptr<DisplayRegistry> displays);
  SystemContextProvider(std::shared_ptr<DisplayRegistry> displays, Options options);
  ~SystemContextProvider() override;

  CaptureContext currentContext() override;
  std::vector<DisplayContext> currentDisplayContexts() override;
  std::vector<OCRLine> foregroundAccessibleText() override;

  // What is known of the active window, and of one display before its row id is known.
  struct ForegroundSnapshot {
    std::optional<std::string> bundleId;
    std::optional<std::string> appName;
    std::vector<std::string> otherNames;  // every further name the window gives, for the blocklist
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<uint32_t> cgDisplayID;
    std::optional<int32_t> pid;
    bool ownAppWindow = false;
  };
  struct DisplaySnapshot {
    uint32_t cgID = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> appName;
    std::vector<std::string> otherNames;  // every further name the window gives, for the blocklist
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    bool isForeground = false;
    bool ownAppWindow = false;
    std::optional<DisplayInfo> info;  // absent when the display could not be read
  };

 private:
  XcbConnection* connection();  // needs mu_; null when the X server cannot be reached
  static void showForeground(DisplaySnapshot& snapshot, const ForegroundSnapshot& front);
  ForegroundSnapshot readForeground(const std::vector<X11Monitor>& monitors);  // needs mu_
  std::vector<DisplaySnapshot> readAllDisplays();
  std::optional<int64_t> resolve(const std::optional<DisplayInfo>& info);
  int64_t nowNanos() const;

  std::shared_ptr<DisplayRegistry> displays_;
  Options options_;
  std::mutex mu_;
  std::unique_ptr<XcbConnection> connection_;  // guarded by mu_
};

}  // namespace orlume
