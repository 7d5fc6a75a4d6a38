#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  // A peer that went away (a server a test stops, a stand-in that hangs up at once) makes a
  // write fail with EPIPE, which the test reports, instead of killing the test before it stops
  // what it started. A handler, not SIG_IGN: the programs the tests start get the usual
  // disposition back when they are executed.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
