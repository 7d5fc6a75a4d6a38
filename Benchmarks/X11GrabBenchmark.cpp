// One grab of a 1920×1080 monitor through MIT-SHM (goal: at most 10 ms), and the same through
// plain GetImage for comparison. Starts a private Xvfb of its own and stops it at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/X11ImageReader.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

extern char** environ;

namespace {

// Xvfb on a free display number; stopped with the object.
class BenchmarkScreen {
 public:
  BenchmarkScreen() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("1"),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1920x1080x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"), nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char number[32] = {};
    ssize_t n = 0, got;
    while (n < static_cast<ssize_t>(sizeof number) - 1 && (got = ::read(fds[0], number + n, 1)) == 1 && number[n] != '\n') ++n;
    ::close(fds[0]);
    number[n] = '\0';
    if (n > 0) display_ = std::string(":") + number;
  }
  ~BenchmarkScreen() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

BenchmarkScreen& screen() {
  static BenchmarkScreen instance;
  return instance;
}

void BM_GrabMonitorSharedMemory(benchmark::State& state) {
  if (screen().display().empty()) return state.SkipWithError("Xvfb could not be started");
  orlume::ScreenCaptureFrameGrabber grabber({.displayName = screen().display()});
  try {
    for (auto _ : state) {
      auto frame = grabber.grab(orlume::ContextProvider::mainDisplayID);
      benchmark::DoNotOptimize(frame.image->bytes().data());
    }
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}
BENCHMARK(BM_GrabMonitorSharedMemory)->Unit(benchmark::kMillisecond);

void BM_ReadScreenWithoutSharedMemory(benchmark::State& state) {
  if (screen().display().empty()) return state.SkipWithError("Xvfb could not be started");
  std::unique_ptr<orlume::XcbConnection> connection;
  try {
    connection = orlume::XcbConnection::open(screen().display());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  orlume::X11ImageReader reader(*connection, /*trySharedMemory=*/false);
  for (auto _ : state) {
    auto image = reader.read(0, 0, 1920, 1080);
    benchmark::DoNotOptimize(image.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}
BENCHMARK(BM_ReadScreenWithoutSharedMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
