// What a capture records about the screen, one active display as a capture cycle sees it, and
// the identity of a display as the display registry resolves it. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlume {

struct CaptureContext {
  // The application identifier (window class or desktop-file id) of the window shown.
  std::optional<std::string> appBundleId;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  // The page address when the application is a supported web browser; never stored.
  std::optional<std::string> url;
  // Row id in table "display" (never the platform's display number); absent when the registry
  // could not resolve the display.
  std::optional<int64_t> displayId;
  // The window is one of the app's own (the recall panel, the browse window, …): it shows what
  // was already recorded and is never captured.
  bool ownAppWindow = false;
  // Every further name the window gives (either part of its window class, its desktop-file id,
  // the names of the process that draws it, the name it gives the accessibility bus): asked by
  // the blocklist alone, never stored, so that no form of a blocked program's name lets it in.
  std::vector<std::string> otherNames;

  bool operator==(const CaptureContext&) const = default;
};

struct DisplayContext {
  uint32_t cgDisplayID = 0;  // the platform's display number, used to grab the frame
  CaptureContext context;
  bool isForeground = false;  // holds the focused window of the frontmost application
};

struct DisplayInfo {
  std::string fingerprint;  // stable identity of the physical display ("uuid:…" or "vms:…")
  std::optional<int64_t> cgDisplayId;
  std::optional<std::string> label;
  std::optional<int64_t> widthPx;
  std::optional<int64_t> heightPx;
  std::optional<double> scaleFactor;

  DisplayInfo() = default;
  explicit DisplayInfo(std::string fingerprint, std::optional<int64_t> cgDisplayId = std::nullopt,
                       std::optional<std::string> label = std::nullopt, std::optional<int64_t> widthPx = std::nullopt,
                       std::optional<int64_t> heightPx = std::nullopt, std::optional<double> scaleFactor = std::nullopt)
      : fingerprint(std::move(fingerprint)),
        cgDisplayId(cgDisplayId),
        label(std::move(label)),
        widthPx(widthPx),
        heightPx(heightPx),
        scaleFactor(scaleFactor) {}

  bool operator==(const DisplayInfo&) const = default;
};

}  // namespace orlume
