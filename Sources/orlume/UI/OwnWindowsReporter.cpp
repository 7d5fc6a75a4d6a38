#include "orlume/UI/OwnWindowsReporter.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orlume::ui {

OwnWindowsReporter::OwnWindowsReporter(const std::filesystem::path& folder, Log log)
    : flag_(folder), log_(std::move(log)) {
  QCoreApplication::instance()->installEventFilter(this);
}

OwnWindowsReporter::~OwnWindowsReporter() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

void OwnWindowsReporter::hideAll() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->hide();
  }
}

namespace {

struct NamedWindow {
  const char* objectName;
  const char* name;
};

// The app's windows by their widgets' object names.
constexpr NamedWindow kNamedWindows[] = {
    {"BrowseWindow", "browse"}, {"SettingsWindow", "settings"}, {"OnboardingWindow", "setup"},
    {"momentWindow", "moment"}, {"RecallPanel", "recall"},      {"StatusPopover", "popover"},
};

std::optional<std::string> nameOf(const QWindow& window) {
  QString objectName;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == &window) objectName = widget->objectName();
  }
  for (const NamedWindow& named : kNamedWindows) {
    if (objectName == QLatin1String(named.objectName)) return std::string(named.name);
  }
  return std::nullopt;
}

}  // namespace

bool OwnWindowsReporter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType()) {
    const auto* changed = static_cast<QWindow*>(watched);
    // It shows again before the event loop runs on: the screen may not be read meanwhile.
    if (type == QEvent::Hide && changed->property(remappingProperty).toBool()) return QObject::eventFilter(watched, event);
    bool anyShown = false;
    std::vector<std::string> names;
    for (QWindow* window : QGuiApplication::allWindows()) {
      // The window told of may not say yet what it is about to be.
      if (window == changed ? type != QEvent::Show : !window->isVisible()) continue;
      anyShown = true;
      if (auto name = nameOf(*window)) names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // After a failed write the flag says nothing the daemon can read: the next change writes
    // again, whatever was last told.
    if (anyShown && (!shown_ || names != names_ || !told_)) {
      write(true, names);
    } else if (!anyShown && (shown_ || !told_)) {
      write(false);
    }
  }
  return QObject::eventFilter(watched, event);
}

void OwnWindowsReporter::write(bool shown, const std::vector<std::string>& names) {
  try {
    if (shown) {
      flag_.shown(names);
    } else {
      flag_.hidden();
    }
    shown_ = shown;
    names_ = names;
    told_ = true;
  } catch (const std::exception& error) {
    // The daemon reads an unreadable or stale flag as a window shown: the screen waits.
    if (!failureLogged_ && log_) log_(std::string("Orlume: cannot tell the daemon about its windows: ") + error.what());
    failureLogged_ = true;
    told_ = false;
  }
}

}  // namespace orlume::ui
