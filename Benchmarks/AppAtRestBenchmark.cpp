// The app at rest: what its process costs while browse and Settings stay open and nobody looks
// at them, on a real X server with a window manager. A store holds the last hour of today's
// screens (a moment every two seconds, each with its text), the daemon's report says it runs, and
// the app opens browse on today and Settings. Then, for the span given ("seconds", 600 by
// default; ORLUME_AT_REST_SECONDS shortens a trial run) each:
//   - both windows in sight, in front;
//   - both left open behind another program's window that covers the screen;
//   - both closed.
// Counters: the share of one core the process used in each ("cpu_in_sight_pct",
// "cpu_covered_pct", "cpu_closed_pct"); windows the user can see may work, covered ones should
// cost what closed ones do. Then browse is opened and closed 10 times: the resident memory after
// the first close and after the last ("rss_first_close_MB", "rss_last_close_MB"), which should
// not grow with each opening, and while browse was last open ("rss_open_MB"). The first minute
// of display 1 is a chunk of 4K frames, so that browse shows a real frame at its playhead.
// Busy states in sight: the same store, with the daemon's report saying that every model is
// still downloading, so that Settings' rows, the setup wizard's models page (its rows and its
// chip) show turning spinners; Settings, setup, browse and a moment window all in sight, in
// front, for the span given ("seconds", 120 by default; ORLUME_AT_REST_SECONDS shortens it):
// "cpu_busy_in_sight_pct", the share of one core, which an animation keeps to what it draws
// (goal: 1 % at most), and "spinners_turning", how many turned meanwhile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallApp.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr int64_t kSecond = 1'000'000'000;

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Processor time of the whole process (every thread), in seconds.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using testing::processEventsUntil;
using testing::runEventLoopFor;

// The share of one core the process uses over `span` of its event loop.
double corePercentOver(std::chrono::seconds span) {
  const double before = processorSeconds();
  runEventLoopFor(span);
  return 100.0 * (processorSeconds() - before) / static_cast<double>(span.count());
}

// Another program's window over the whole screen, above every other.
class Cover {
 public:
  explicit Cover(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  ~Cover() { xcb_disconnect(connection_); }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
};

// The first minute's screens of display 1 (where browse opens the day) as 4K frames in one closed chunk, written by the
// product's own chunk writer in a child process (the encoder's memory is the daemon's, not the
// app's): the frame browse shows at its playhead is a real one.
void recordFirstMinute(const fs::path& database, int64_t now) {
  bench::runInChildProcess(
      [&] {
        const auto pool = OrlumeStore::openWriter(database, std::nullopt);
        HEVCChunkWriter writer(database.parent_path() / "video", "video",
                               std::make_shared<DatabaseVideoChunkSink>(pool));
        for (int64_t i = 1; i <= 30; ++i) {
          const int64_t at = now - (3600 - 2 * i) * kSecond;
          writer.append({testing::syntheticScreen(3840, 2160, static_cast<uint32_t>(i))}, 1, {at, at, 0, 1});
        }
        writer.finalize();
      },
      "the first minute could not be recorded");
}

bool exposed(QWidget* window) { return window && window->windowHandle() && window->windowHandle()->isExposed(); }

std::chrono::seconds spanOf(const benchmark::State& state) {
  return std::chrono::seconds(std::getenv("ORLUME_AT_REST_SECONDS") ? std::atoi(std::getenv("ORLUME_AT_REST_SECONDS"))
                                                                    : state.range(0));
}

// One X server, one session bus and one application for every benchmark of the program. The
// bus is there as a desktop's is: without one, each read of the keyring (setup and Settings read
// whether a model key is stored every second) has GLib start a process to look for a bus.
testing::XvfbServer& xServer() {
  static testing::PrivateSessionBus bus;
  static const bool joined = (bus.becomeSessionBusOfThisProcess(), true);
  (void)joined;
  static testing::XvfbServer x;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  static int argc = 1;
  static char name[] = "AppAtRestBenchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  ui::limitAllocationArenas();  // as the app starts
  return x;
}

// The last hour of today's screens, the first minute of them as video, and the daemon's report
// that it runs with every grant; `models` are the report's models.
void seed(testing::AppHarness& harness, int64_t now, std::vector<ReadinessState::Model> models = {}) {
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    for (int64_t i = 1; i <= 1800; ++i) {
      const int64_t at = now - (3600 - 2 * i) * kSecond;
      store.moment(i, at, std::string("cc.zunt.editor"), std::string("Notes"));
      store.ocr(i, i, at, "quarterly numbers line " + std::to_string(i));
    }
  }
  recordFirstMinute(harness.defaultDatabase(), now);
  ReadinessState report;
  report.writtenAtNs = now;
  report.daemonPid = static_cast<int32_t>(::getpid());
  report.permissions = {PermissionState::granted, PermissionState::granted, PermissionState::granted};
  report.bootPermissions = report.permissions;
  report.models = std::move(models);
  ReadinessStateFile::write(report, ReadinessStateFile::url(harness.directories()));
}

void BM_BrowseAndSettingsLeftOpen(benchmark::State& state) {
  const auto seconds = spanOf(state);
  testing::XvfbServer& x = xServer();

  testing::AppHarness harness;
  const int64_t now = CaptureClock::wallclockNanosNow();
  seed(harness, now);

  std::ostringstream out;
  std::ostringstream err;
  app::AppCommandContext context = harness.makeContext(out, err);
  context.wallclockNow = [] { return CaptureClock::wallclockNanosNow(); };
  ui::AppController controller(context);
  controller.applicationDidFinishLaunching();

  for (auto _ : state) {
    controller.openSurface(app::LaunchSurface::browse);
    controller.openSurface(app::LaunchSurface::settings);
    QWidget* browse = controller.browseWindow().window();
    QWidget* settings = controller.settingsWindow().window();
    if (!processEventsUntil([&] { return exposed(browse) && exposed(settings); }, 60s)) {
      state.SkipWithError("the windows did not show");
      return;
    }
    runEventLoopFor(5s);  // the first reads land
    state.counters["cpu_in_sight_pct"] = corePercentOver(seconds);
    {
      Cover cover(x.display());
      runEventLoopFor(2s);
      state.counters["cpu_covered_pct"] = corePercentOver(seconds);
    }
    browse->close();
    settings->close();
    runEventLoopFor(2s);
    state.counters["cpu_closed_pct"] = corePercentOver(seconds);

    for (int opening = 0; opening < 10; ++opening) {
      controller.openSurface(app::LaunchSurface::browse);
      processEventsUntil([&] { return exposed(controller.browseWindow().window()); }, 60s);
      runEventLoopFor(3s);  // the day is read and drawn
      state.counters["rss_open_MB"] = residentMegabytes();
      controller.browseWindow().window()->close();
      runEventLoopFor(2s);
      if (opening == 0) state.counters["rss_first_close_MB"] = residentMegabytes();
    }
    state.counters["rss_last_close_MB"] = residentMegabytes();
  }
  controller.applicationWillTerminate();
}

BENCHMARK(BM_BrowseAndSettingsLeftOpen)->ArgName("seconds")->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BusyStatesInSight(benchmark::State& state) {
  const auto seconds = spanOf(state);
  xServer();

  testing::AppHarness harness;
  const int64_t now = CaptureClock::wallclockNanosNow();
  std::vector<ReadinessState::Model> downloading;
  for (const ModelAsset asset : allModelAssets()) {
    downloading.push_back(ReadinessState::Model{.asset = asset, .state = ModelAssetState::missing(), .progress = 0.4, .failure = std::nullopt, .retryAtNs = std::nullopt});
  }
  seed(harness, now, std::move(downloading));

  std::ostringstream out;
  std::ostringstream err;
  app::AppCommandContext context = harness.makeContext(out, err);
  context.wallclockNow = [] { return CaptureClock::wallclockNanosNow(); };
  ui::AppController controller(context);
  controller.applicationDidFinishLaunching();

  for (auto _ : state) {
    controller.openSurface(app::LaunchSurface::browse);
    controller.openSurface(app::LaunchSurface::settings);
    controller.openSurface(app::LaunchSurface::setup);
    controller.recallSurfaces().openDeep(now - 3500 * kSecond, 1, std::nullopt, [] {});
    const auto windows = [&] {
      return std::array<QWidget*, 4>{controller.browseWindow().window(), controller.settingsWindow().window(),
                                     controller.onboardingWindow().window(),
                                     controller.recallSurfaces().momentWindow().window()};
    };
    if (!processEventsUntil(
            [&] {
              for (QWidget* window : windows()) {
                if (!exposed(window)) return false;
              }
              return controller.onboardingWindow().view() != nullptr;
            },
            60s)) {
      state.SkipWithError("the windows did not show");
      return;
    }
    controller.onboardingWindow().view()->wizard().go(app::SetupStep::models);
    runEventLoopFor(5s);  // the first reads land
    int turning = 0;
    for (QWidget* window : windows()) {
      for (const ui::CraftSpinner* spinner : window->findChildren<ui::CraftSpinner*>()) turning += spinner->isTurning();
    }
    if (turning == 0) {
      state.SkipWithError("no busy state shows");
      return;
    }
    state.counters["spinners_turning"] = turning;
    state.counters["cpu_busy_in_sight_pct"] = corePercentOver(seconds);
    for (QWidget* window : windows()) window->close();
  }
  controller.applicationWillTerminate();
}

BENCHMARK(BM_BusyStatesInSight)->ArgName("seconds")->Arg(120)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
