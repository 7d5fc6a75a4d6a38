// One grab of a 1920×1080 monitor through MIT-SHM (goal: at most 10 ms), and the same through
// plain GetImage for comparison; what masking the app's own windows adds to a grab, on a desktop
// of 20 framed windows (two of them the app's): while no window changes, after every change, and
// one reading of the window tree alone. Starts a private Xvfb of its own and stops it at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"
#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"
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

// 20 windows as a reparenting window manager shows them: a frame without client properties
// holding eight decoration windows and the client, whose WM_CLASS names its program; the 5th and
// the 15th are the app's, partly covered by the windows after them. Kept mapped on their own
// connection for the life of the program.
class FramedDesktop {
 public:
  explicit FramedDesktop(const std::string& display) : connection_(orlume::XcbConnection::open(display)) {
    xcb_connection_t* c = connection_->raw();
    for (int i = 0; i < 20; ++i) {
      const auto x = static_cast<int16_t>(40 + (i % 5) * 360);
      const auto y = static_cast<int16_t>(40 + (i / 5) * 250);
      const xcb_window_t frame = window(connection_->root(), x, y, 420, 300);
      for (int k = 0; k < 8; ++k) window(frame, static_cast<int16_t>(k * 10), 0, 8, 8);
      const xcb_window_t client = window(frame, 4, 24, 412, 272);
      const std::string name = i == 4 || i == 14 ? std::string("orlume\0orlume", 13) : std::string("term\0Term", 9);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(name.size() + 1), name.c_str());
      frames_.push_back(frame);
    }
    for (xcb_window_t frame : frames_) xcb_map_subwindows(c, frame);
    for (xcb_window_t frame : frames_) xcb_map_window(c, frame);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  // Moves the top frame by one pixel, one way or back, as a window being dragged.
  void nudge() {
    xcb_connection_t* c = connection_->raw();
    const uint32_t x = (nudged_ = !nudged_) ? 1481 : 1480;
    xcb_configure_window(c, frames_.back(), XCB_CONFIG_WINDOW_X, &x);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

 private:
  xcb_window_t window(xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    xcb_connection_t* c = connection_->raw();
    const xcb_window_t id = xcb_generate_id(c);
    const uint32_t background = 0xE0E0E0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
    return id;
  }

  std::unique_ptr<orlume::XcbConnection> connection_;
  std::vector<xcb_window_t> frames_;
  bool nudged_ = false;
};

FramedDesktop& desktop() {
  static FramedDesktop instance(screen().display());
  return instance;
}

orlume::MaskingFrameGrabber maskingGrabber(std::shared_ptr<orlume::X11OwnWindowLocator> locator) {
  return orlume::MaskingFrameGrabber(std::make_shared<orlume::ScreenCaptureFrameGrabber>(
                                         orlume::ScreenCaptureFrameGrabber::Options{.displayName = screen().display()}),
                                     std::move(locator));
}

// `change` runs untimed before each grab.
template <class Change>
void maskedGrabs(benchmark::State& state, Change change) {
  if (screen().display().empty()) return state.SkipWithError("Xvfb could not be started");
  try {
    desktop();
    auto locator = std::make_shared<orlume::X11OwnWindowLocator>(
        orlume::X11OwnWindowLocator::Options{.displayName = screen().display()});
    auto grabber = maskingGrabber(locator);
    for (auto _ : state) {
      state.PauseTiming();
      change();
      state.ResumeTiming();
      auto frame = grabber.grab(orlume::ContextProvider::mainDisplayID);
      benchmark::DoNotOptimize(frame.image->bytes().data());
    }
    state.counters["treeReadings"] = static_cast<double>(locator->listings());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
}

void BM_MaskedGrabWhileNoWindowChanges(benchmark::State& state) {
  maskedGrabs(state, [] {});
}
BENCHMARK(BM_MaskedGrabWhileNoWindowChanges)->Unit(benchmark::kMillisecond);

void BM_MaskedGrabAfterAWindowMoved(benchmark::State& state) {
  maskedGrabs(state, [] { desktop().nudge(); });
}
BENCHMARK(BM_MaskedGrabAfterAWindowMoved)->Unit(benchmark::kMillisecond);

void BM_ReadTheWindowTree(benchmark::State& state) {
  if (screen().display().empty()) return state.SkipWithError("Xvfb could not be started");
  try {
    desktop();
    // Read anew on every answer.
    orlume::X11OwnWindowLocator locator({.displayName = screen().display(), .maxListingAge = {}});
    size_t parts = 0;
    for (auto _ : state) parts = locator.ownWindowsOn(orlume::ContextProvider::mainDisplayID).size();
    state.counters["ownParts"] = static_cast<double>(parts);
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
}
BENCHMARK(BM_ReadTheWindowTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
