// The one QApplication of the app's widget tests, drawing offscreen unless the environment
// chose a platform, and a wait that keeps the event loop turning (animations, deferred deletes)
// until a condition holds or a deadline passes.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstdlib>

namespace orlume::testing {

inline QApplication& qtApplication() {
  static QApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "orlumeTests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

template <class Predicate>
bool spinUntil(Predicate&& holds, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QElapsedTimer clock;
  clock.start();
  while (!holds()) {
    if (clock.elapsed() >= timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace orlume::testing
