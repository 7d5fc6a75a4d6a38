#include "orlume/UI/QtModelExecutor.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

namespace orlume::ui {

using namespace app;

namespace {

// Ends the timer or connection it owns when destroyed; both live on the GUI thread.
class QtScheduledWork final : public ScheduledWork {
 public:
  explicit QtScheduledWork(QObject* owner) : owner_(owner) {}
  ~QtScheduledWork() override {
    if (owner_) owner_->deleteLater();
  }

 private:
  QPointer<QObject> owner_;
};

}  // namespace

ModelExecutor qtModelExecutor() {
  return ModelExecutor{
      .background = [](ModelExecutor::Task task) { QThreadPool::globalInstance()->start(std::move(task)); },
      .main =
          [](ModelExecutor::Task task) {
            // The application object lives on the GUI thread; a queued call there runs after the current event.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
          },
      .every = [](std::chrono::milliseconds interval, ModelExecutor::Task task) -> std::unique_ptr<ScheduledWork> {
        auto* timer = new QTimer();
        timer->setInterval(static_cast<int>(interval.count()));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(task));
        timer->start();
        return std::make_unique<QtScheduledWork>(timer);
      },
      .after =
          [](std::chrono::milliseconds delay, ModelExecutor::Task task) {
            QTimer::singleShot(static_cast<int>(delay.count()), QCoreApplication::instance(), std::move(task));
          },
      .onAppActivated = [](ModelExecutor::Task task) -> std::unique_ptr<ScheduledWork> {
        auto* watcher = new QObject();
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, watcher,
                         [task = std::move(task)](Qt::ApplicationState state) {
                           if (state == Qt::ApplicationActive) task();
                         });
        return std::make_unique<QtScheduledWork>(watcher);
      }};
}

}  // namespace orlume::ui
