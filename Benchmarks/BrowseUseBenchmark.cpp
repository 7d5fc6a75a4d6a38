// What the app keeps after half an hour of browsing: the real browse window and moment window,
// drawn by Qt's offscreen platform, over a store of a week in which every day holds a chunk of
// 4K screens written by the product's own chunk writer and encoder, and the frames decoded from
// it by the app's frame store. A scripted user goes round the week for 30 minutes (the
// "minutes" argument; ORLUME_BROWSE_USE_MINUTES shortens a trial run): each round chooses the
// next day, scrubs the day's ribbon to five places, skims for three seconds, opens a moment of
// the day in the moment window and closes it again, and every third round also looks at the
// week, the people and the meetings.
//
// Counters: the resident memory at the end ("rss_MB", goal under 250 with the frame cache
// bounded as built), its peak over the run ("peak_rss_MB"), what it was after the first five
// minutes ("rss_5min_MB": growth after that shows a leak), and how many rounds and moment
// openings the run made.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/RibbonLayout.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/BrowseQtServices.hpp"
#include "orlume/UI/BrowseView.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallApp.hpp"
#include "orlume/UI/TimelineRibbon.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int kDays = 7;
constexpr int kFramesPerDay = 12;  // two seconds apart
// Monday 2 March 2026, 10:00 UTC: the first day's screens begin here, a day apart.
constexpr int64_t kFirstMorning = testing::kNoon - 2 * 3600 * kSecond;
constexpr int64_t kDisplay = 1;

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

using testing::processEventsUntil;
using testing::runEventLoopFor;

int64_t frameInstant(int day, int frame) { return kFirstMorning + day * 86400 * kSecond + frame * 2 * kSecond; }

// The week, recorded in a child process: the encoder's memory is the daemon's, not the app's.
void recordWeek(const fs::path& database) {
  bench::runInChildProcess(
      [&] {
        testing::FixtureStore rows(database, std::nullopt);
        const auto pool = OrlumeStore::openWriter(database, std::nullopt);
        int64_t id = 1;
        for (int day = 0; day < kDays; ++day) {
          HEVCChunkWriter writer(database.parent_path() / "video", "video",
                                 std::make_shared<DatabaseVideoChunkSink>(pool));
          for (int frame = 0; frame < kFramesPerDay; ++frame) {
            const int64_t t = frameInstant(day, frame);
            writer.append({testing::syntheticScreen(3840, 2160, static_cast<uint32_t>(day * 100 + frame + 1))},
                          kDisplay, {t, t - kFirstMorning + kSecond, 0, 1});
            rows.moment(id++, t, std::string("cc.zunt.editor"), std::string("Notes"));
          }
          // Each day's chunk closes at its last frame.
          writer.finalize();
        }
      },
      "the week could not be recorded");
}

class SilentSound final : public app::SoundOutput {
 public:
  class Silent final : public app::SoundPlayback {
   public:
    void pause() override {}
    void resume() override {}
  };
  std::unique_ptr<app::SoundPlayback> play(const fs::path&, double, Finished) override {
    return std::make_unique<Silent>();
  }
};

void press(QWidget& widget, QPointF at) {
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
  }
}

void BM_HalfAnHourOfBrowsing(benchmark::State& state) {
  setenv("TZ", "UTC", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ui::limitAllocationArenas();  // as the app starts
  static int argc = 1;
  static char name[] = "BrowseUseBenchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;

  testing::TemporaryDirectory folder;
  const fs::path database = folder / OrlumeStore::databaseFilename;
  recordWeek(database);
  const auto openReader = [database]() -> std::shared_ptr<DatabaseReader> {
    return OrlumeStore::openReader(database, std::nullopt);
  };

  auto executor = std::make_shared<app::QtAppExecutor>();
  app::BrowseViewModel::Services browseServices = app::makeBrowseQtServices(openReader);
  browseServices.now = [] { return app::instantOfNanos(frameInstant(kDays, 0)); };
  app::BrowseViewModel browse(std::move(browseServices));
  auto dayTimeline = std::make_shared<app::TimelineModel>(openReader, executor, [](std::string_view) {});
  auto frames = std::make_shared<app::FrameStore>(std::make_shared<AVFrameExtractor>(folder.path(), openReader(), nullptr),
                                                  executor);

  // The moment window as the app wires it: its own timeline model, the shared frame store.
  auto audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no sound in this run"); },
      .output = std::make_shared<SilentSound>(),
      .executor = executor,
      .log = nullptr,
      .now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
  });
  app::MomentFrames momentFrames;
  momentFrames.extract = [frames](std::optional<int64_t> displayId, int64_t at, std::function<void(app::FrameImage)> done) {
    frames->extract(FrameLocator(displayId, at, 1), std::move(done));
  };
  momentFrames.boxes = [](app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
    done({});
  };
  ui::MomentWindowController moments(ui::MomentWindowServices{
      std::make_shared<app::TimelineWindow>(std::make_shared<app::TimelineModel>(openReader, executor, [](std::string_view) {})),
      momentFrames, audio, executor});

  app::BrowseView view(browse, dayTimeline, frames, nullptr, app::OpenDeep{}, app::AskAbout{});
  view.resize(1200, 760);
  view.show();

  const char* override = std::getenv("ORLUME_BROWSE_USE_MINUTES");
  const auto span = std::chrono::minutes(override ? std::atoi(override) : state.range(0));
  double peak = 0, afterFive = 0;
  int rounds = 0, openings = 0;
  for (auto _ : state) {
    const auto begun = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begun < span) {
      const int day = rounds % kDays;
      const app::DayKey key{2026, 3, 2 + day};
      browse.setMode(app::BrowseViewModel::Mode::day);
      browse.setSelectedDay(key);
      auto* ribbon = view.findChild<app::TimelineRibbon*>("day-ribbon");
      auto* clock = view.findChild<QLabel*>("day-clock");
      processEventsUntil([&] { return ribbon && ribbon->isVisible() && clock && !clock->text().isEmpty(); }, 10s);
      runEventLoopFor(500ms);
      if (ribbon && ribbon->isVisible()) {
        // Scrubbing: presses on the day's lanes where its screens are (their 24 s are a
        // fraction of a pixel of the whole day), each resting long enough for its frame.
        const int64_t midnight = kFirstMorning - 10 * 3600 * kSecond + day * 86400 * kSecond;
        for (int place = 0; place < 5; ++place) {
          const int64_t t = frameInstant(day, (rounds + 2 * place) % kFramesPerDay) + kSecond / 2;
          press(*ribbon, QPointF(app::RibbonLayout::x(t, midnight, midnight + 86400 * kSecond, ribbon->width()), 6));
          runEventLoopFor(400ms);
        }
        // Skimming for three seconds.
        if (auto* play = view.findChild<QPushButton*>("day-play")) {
          play->click();
          runEventLoopFor(3s);
          play->click();
          runEventLoopFor(200ms);
        }
      }
      // A moment of the day, opened and closed again.
      app::Facet facet;
      facet.wallclock = frameInstant(day, rounds % kFramesPerDay);
      facet.displayId = kDisplay;
      moments.show(app::MomentGroup({facet}, facet.wallclock, facet.wallclock, 0, 0), false, {}, [] {});
      ui::MomentWindow* window = moments.window();
      window->resize(1440, 900);
      processEventsUntil([&] { return window->detail() && window->detail()->model().frame(); }, 10s);
      runEventLoopFor(1s);
      window->close();
      ++openings;
      if (rounds % 3 == 2) {
        for (const auto mode : {app::BrowseViewModel::Mode::week, app::BrowseViewModel::Mode::people,
                                app::BrowseViewModel::Mode::meetings}) {
          browse.setMode(mode);
          runEventLoopFor(1s);
        }
      }
      ++rounds;
      const double now = residentMegabytes();
      peak = std::max(peak, now);
      if (afterFive == 0 && std::chrono::steady_clock::now() - begun >= 5min) afterFive = now;
    }
  }
  runEventLoopFor(1s);
  state.counters["rss_MB"] = residentMegabytes();
  state.counters["peak_rss_MB"] = peak;
  state.counters["rss_5min_MB"] = afterFive;
  state.counters["rounds"] = rounds;
  state.counters["moment_openings"] = openings;
}
BENCHMARK(BM_HalfAnHourOfBrowsing)->ArgName("minutes")->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
