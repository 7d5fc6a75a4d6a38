#include "Support/TerminalWindow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume::testing {

namespace {

using namespace std::chrono_literals;

// The terminal's program: hides the cursor when asked, then copies the pipe to the screen. The
// pipe is opened for reading and writing, so the copy never sees an end between two writers.
std::string terminalProgram(bool cursorShown) {
  return std::string(cursorShown ? "" : "printf '\\033[?25l'; ") + "exec cat 0<>\"$1\"";
}

}  // namespace

TerminalWindow::TerminalWindow(const XvfbServer& server, Options options) : server_(server) {
  const std::string pipe = (folder_ / "screen").string();
  if (::mkfifo(pipe.c_str(), 0600) != 0) throw std::runtime_error("cannot make the terminal's pipe");

  std::vector<std::string> arguments = {"xterm",
                                        "-fa", options.font,
                                        "-fs", std::to_string(options.points),
                                        "-fg", options.dark ? "#E8E8E8" : "#000000",
                                        "-bg", options.dark ? "#101010" : "#FFFFFF",
                                        "-geometry", std::to_string(options.columns) + "x" + std::to_string(options.rows) +
                                                         "+" + std::to_string(options.x) + "+" + std::to_string(options.y),
                                        "-T", options.title,
                                        "+sb"};
  if (options.cursorBlinks) arguments.push_back("-bc");
  arguments.insert(arguments.end(), {"-e", "sh", "-c", terminalProgram(options.cursorShown), "sh", pipe});
  terminal_ = std::make_unique<ChildProcess>(
      ChildProcess::Options{.arguments = std::move(arguments), .environment = server.environment()});

  ChildProcess search(ChildProcess::Options{
      .arguments = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + options.title + "$"},
      .environment = server.environment(),
      .pipeStandardOutput = true});
  const auto id = search.readLine(30s);
  search.stop();
  if (!id || id->empty()) throw std::runtime_error("xterm \"" + options.title + "\" did not show");
  windowId_ = *id;
  server_.run({"xdotool", "windowactivate", "--sync", windowId_});
  // The copy is running once its end of the pipe is open.
  const bool reading = waitForCondition(
      [&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      },
      20s);
  if (!reading) throw std::runtime_error("xterm \"" + options.title + "\" does not read its pipe");
}

TerminalWindow::~TerminalWindow() { terminal_->stop(); }

void TerminalWindow::write(std::string_view text) const {
  const std::string pipe = (folder_ / "screen").string();
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the terminal's pipe");
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write to the terminal");
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  ::close(fd);
}

void TerminalWindow::type(const std::string& text) const {
  server_.run({"xdotool", "windowactivate", "--sync", windowId_});
  if (server_.run({"xdotool", "type", "--delay", "15", text}) != 0) {
    throw std::runtime_error("xdotool could not type into the terminal");
  }
}

}  // namespace orlume::testing
