// Ends the app the way its Quit item does when the session ends it: SIGTERM (a `kill`, the
// session manager at logout) and SIGHUP (the terminal or session going away) make the event
// loop quit, so aboutToQuit runs and the players stop and remove their decrypted copies. The
// handlers only write the signal's number to a pipe; the GUI thread reads it. One per process;
// GUI thread only, after the QCoreApplication is made.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

class QSocketNotifier;

namespace orlume::ui {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // `log` gets one line naming the signal before the loop is asked to quit.
  explicit QuitSignals(std::function<void(std::string_view)> log, QObject* parent = nullptr);
  // Puts the default actions back and closes the pipe.
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Whether both handlers are in place (false when the pipe or a handler could not be set up).
  bool installed() const noexcept { return installed_; }

 private:
  void onSignal();

  std::function<void(std::string_view)> log_;
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace orlume::ui
