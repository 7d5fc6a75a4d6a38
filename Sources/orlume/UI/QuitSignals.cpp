#include "orlume/UI/QuitSignals.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cerrno>
#include <string>

namespace orlume::ui {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// Written by the handlers, read on the GUI thread; -1 when no QuitSignals exists.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

extern "C" void onQuitSignal(int number) {
  const int saved = errno;
  const int fd = writeEnd;
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request to quit.
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

const char* nameOf(int number) {
  switch (number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(std::string_view)> log, QObject* parent)
    : QObject(parent), log_(std::move(log)) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return;
  readEnd = ends[0];
  writeEnd = ends[1];
  notifier_ = new QSocketNotifier(static_cast<qintptr>(readEnd), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { onSignal(); });

  struct sigaction action {};
  action.sa_handler = &onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = true;
  for (const int number : kSignals) installed_ = ::sigaction(number, &action, nullptr) == 0 && installed_;
}

QuitSignals::~QuitSignals() {
  delete notifier_;  // before its descriptor closes
  notifier_ = nullptr;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  const int fd = writeEnd;
  writeEnd = -1;
  if (fd >= 0) ::close(fd);
  if (readEnd >= 0) ::close(readEnd);
  readEnd = -1;
}

void QuitSignals::onSignal() {
  unsigned char number = 0;
  bool received = false;
  while (::read(readEnd, &number, 1) == 1) received = true;
  if (!received) return;
  if (log_) log_(std::string("Orlume: ") + nameOf(number) + " received \u2014 quitting");
  // Not quit(): in Qt 6 that goes round the platform and asks every window to close, and one
  // that does not (or a round trip the compositor never answers) leaves the app running. A
  // signal ends the process whatever its windows do; the clean-up after the event loop runs.
  QCoreApplication::exit(0);
}

}  // namespace orlume::ui
