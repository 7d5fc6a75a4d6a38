// The one QApplication of the app's test program, made on first use and kept until the
// program ends (Qt allows one per process). The tests draw with the offscreen platform.
#pragma once

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>

namespace orlume::testing {

inline QApplication& qtTestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "orlumeTests";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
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

}  // namespace orlume::testing
