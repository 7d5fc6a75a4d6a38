#include "orlume/UI/OwnWindowsReporter.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <string>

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

bool OwnWindowsReporter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType()) {
    if (type == QEvent::Show) {
      if (!shown_) write(true);
    } else if (shown_) {
      bool anyShown = false;
      for (QWindow* window : QGuiApplication::allWindows()) {
        if (window != watched && window->isVisible()) anyShown = true;
      }
      if (!anyShown) write(false);
    }
  }
  return QObject::eventFilter(watched, event);
}

void OwnWindowsReporter::write(bool shown) {
  try {
    if (shown) {
      flag_.shown();
    } else {
      flag_.hidden();
    }
    shown_ = shown;
  } catch (const std::exception& error) {
    // The daemon reads an unreadable or stale flag as a window shown: the screen waits.
    if (!failureLogged_ && log_) log_(std::string("Orlume: cannot tell the daemon about its windows: ") + error.what());
    failureLogged_ = true;
  }
}

}  // namespace orlume::ui
