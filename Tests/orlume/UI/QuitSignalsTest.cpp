// A signal from outside (SIGTERM from `kill` or a session manager) ends the tray app's event loop
// whatever its windows do: a window that keeps itself open must not keep the app running.
#include "orlume/UI/QuitSignals.hpp"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <string>
#include <vector>

#include "QtTestApplication.hpp"

namespace orlume::ui {
namespace {

// A window that refuses to be closed, as one asking "discard your changes?" would.
class StubbornWindow final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST(QuitSignalsTest, ASignalEndsTheEventLoopEvenWhenAWindowRefusesToClose) {
  QApplication& application = testing::qtTestApplication();
  std::vector<std::string> said;
  const QuitSignals quitSignals([&said](std::string_view line) { said.emplace_back(line); });
  ASSERT_TRUE(quitSignals.installed());
  StubbornWindow window;
  window.show();
  bool timedOut = false;
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  QTimer::singleShot(10'000, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(application.exec(), 0);
  EXPECT_FALSE(timedOut) << "the event loop went on after SIGTERM";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Orlume: SIGTERM received \u2014 quitting");
  window.hide();
}

}  // namespace
}  // namespace orlume::ui
