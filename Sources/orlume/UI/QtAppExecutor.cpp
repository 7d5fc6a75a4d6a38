#include "orlume/UI/QtAppExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace orlume::app {

void QtAppExecutor::inBackground(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

void QtAppExecutor::onMain(std::function<void()> work) {
  // Once the application is gone there is no main thread left to hand results to.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
  }
}

void QtAppExecutor::onMainAfter(int64_t delayMs, std::function<void()> work) {
  // The timer must be made on the main thread to fire there.
  onMain([delayMs, work = std::move(work)]() mutable {
    if (QCoreApplication* application = QCoreApplication::instance()) {
      QTimer::singleShot(static_cast<int>(delayMs), application, std::move(work));
    }
  });
}

}  // namespace orlume::app
