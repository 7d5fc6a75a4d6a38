// orlumed: the daemon program. With no argument, or one that names no subcommand, it runs the
// resident daemon; the subcommand table goes in front of runDaemon() here.
#include "orlumed/Daemon.hpp"
#include "orlumed/DaemonMainQueue.hpp"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked stop signals.
  orlume::daemon::blockStopSignals();
  (void)argc;
  (void)argv;
  orlume::daemon::runDaemon();
}
