// Tells the daemon, through the app's flag, whether any window of the app shows: "shown" before
// the first window is mapped (Qt sends a window its show event before the compositor is asked to
// show it), "hidden" once the last one went away. On Wayland the daemon reads no screen while
// one shows, whatever the desktop's accessibility setting. Every kind of window counts: a
// popover, a menu, a tooltip. The app's own windows are named in the flag ("shown browse,
// popover"), so that the daemon can say which hold the screen back; menus and tooltips go
// unnamed. A window hidden only to be shown again at once (remappingProperty set on its
// QWindow) counts as shown throughout. Main thread only; installed on the application for its
// life.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

namespace orlume::ui {

class OwnWindowsReporter final : public QObject {
 public:
  using Log = std::function<void(std::string_view)>;
  // Set (true) on a QWindow while it is hidden and shown again in one go.
  static constexpr const char* remappingProperty = "orlumeRemapping";

  // Creates the flag in `folder` and watches the application's windows. Throws what
  // OwnWindowsFlag throws.
  OwnWindowsReporter(const std::filesystem::path& folder, Log log);
  ~OwnWindowsReporter() override;

  // Hides every window still shown, so that the flag says "hidden" before the app ends.
  void hideAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void write(bool shown, const std::vector<std::string>& names = {});
  OwnWindowsFlag flag_;
  Log log_;
  bool shown_ = false;
  std::vector<std::string> names_;  // as last written while shown
  bool told_ = true;  // the last write succeeded
  bool failureLogged_ = false;
};

}  // namespace orlume::ui
