#include "orlume/UI/AppActivationWatch.hpp"

#include <QGuiApplication>
#include <QObject>

namespace orlume::ui {

std::shared_ptr<void> watchAppActivation(std::function<void()> onActive) {
  auto* watcher = new QObject();
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, watcher,
                   [onActive = std::move(onActive)](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive && onActive) onActive();
                   });
  // Dropping the handle ends the connection with the watcher.
  return std::shared_ptr<void>(watcher, [](void* object) { static_cast<QObject*>(object)->deleteLater(); });
}

}  // namespace orlume::ui
