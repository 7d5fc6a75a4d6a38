#include "orlume/UI/QtAppExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace orlume::app {

void QtAppExecutor::inBackground(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

void QtAppExecutor::onMain(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtAppExecutor::onMainAfter(int64_t delayMs, std::function<void()> work) {
  // The timer must be made on the main thread to fire there.
  onMain([delayMs, work = std::move(work)]() mutable {
    QTimer::singleShot(static_cast<int>(delayMs), QCoreApplication::instance(), std::move(work));
  });
}

}  // namespace orlume::app
