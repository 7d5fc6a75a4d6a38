// The one QApplication of the app's test program, made on first use and never destroyed (Qt
// allows one per process). It is deliberately leaked: as a function-local static it would be
// destroyed at exit after Qt's own global objects made later (the input-device registry), and
// its destructor would then crash the test program on the way out. The tests draw with the
// offscreen platform.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace orlume::testing {

inline QApplication& qtTestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "orlumeTests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Runs the event loop until `holds` is true or the deadline passes; whether it holds.
inline bool processEventsUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs the event loop for `span`: it sleeps while nothing is due, as the app's own loop does.
inline void runEventLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace orlume::testing
