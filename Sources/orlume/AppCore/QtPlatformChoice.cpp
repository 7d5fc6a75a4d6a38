#include "orlume/AppCore/QtPlatformChoice.hpp"

#include <algorithm>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

namespace orlume::app {

namespace {

// Qt takes a list of platforms to try in order, separated by ";". Only when every entry is a
// Wayland one can no X be reached through it.
bool namesOnlyWayland(std::string_view list) {
  bool any = false;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty()) {
      if (entry.rfind("wayland", 0) != 0) return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

}  // namespace

QtPlatformChoice chooseQtPlatform(const std::function<std::optional<std::string>(std::string_view)>& environment) {
  if (chooseDesktopSession(environment) != DesktopSession::wayland) return {};
  const std::optional<std::string> named = environment("QT_QPA_PLATFORM");
  if (named && !named->empty()) return {.platform = std::nullopt, .clearsXDisplay = namesOnlyWayland(*named)};
  return {.platform = "wayland", .clearsXDisplay = true};
}

}  // namespace orlume::app
