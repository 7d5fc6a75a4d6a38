// What the moment window costs while it plays a moment with sound, and what the app keeps after
// many moments were opened. Drawn by Qt's offscreen platform at 1440 × 900 over 4K frames.
//
// The setup records, into one plaintext store in a private home, a ten-minute system-audio
// segment and a chunk of 4K screens two seconds apart written by the product's own chunk writer
// and encoder (a new screen every six seconds, its clock line changing in between), with the
// rows the daemon keeps beside them: a moment per screen, the display, and a transcript line
// every ten seconds. The window reads that store through the app's own timeline model, so it
// shows its display picker, its ribbon lanes and a caption that changes as the sound plays.
// Frames reach the window in one of three ways (the benchmarks' "frames" argument):
//   0 a stand-in hands over one of three 4K frames made beforehand, from a worker;
//   1 a stand-in allocates a new 4K frame on a worker for every request, as a decoder does;
//   2 the app's frame store decodes each frame from the chunk (the real extractor, keeping the
//     chunk open between requests as the app does).
//
// BM_SoundPlayback runs the real timeline player (its sound through a private PulseAudio server
// when one can be started, else a silent stand-in) and the real window, opened from a search
// (its term is boxed on the frame: the real recogniser reads each frame, and a dozen boxes are
// added so that the box layer draws whatever the synthetic screens hold), for two seconds of
// wall time per iteration. Counters: the whole process's CPU time per wall second
// ("cpu_cores") and the GUI thread's ("gui_cores"), how often the GUI thread woke per second
// ("gui_wakeups_per_s"), and the longest stretch in which the GUI thread was busy more than half
// of every 10 ms ("gui_burst_ms"); the goal is at most 0.10 for the process and no burst over
// 200 ms. With decoded frames, also what the kept chunk cost while measured: chunk files opened
// ("chunk_opens"), reader repositionings ("seeks") and frames decoded per second
// ("decoded_per_s"). BM_SoundPlaybackTwoMinutes is the same over two minutes of decoded frames,
// the span the goal is set over.
//
// BM_MomentOpenings opens 100 moments one after another in the one window, each at another
// instant, and reports the resident memory afterwards ("rss_MB", goal under 250) and its growth
// over the last 90 openings ("growth_MB": a leak shows as growth).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Crypto/InMemoryKeyStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/FrameHighlighter.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/SoundOutput.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallApp.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'772'452'800 * kSecond;
constexpr int kSegmentSeconds = 600;
constexpr int64_t kDisplay = 1;
constexpr int kChunkFrames = 80;  // two seconds apart: 160 s of screen
constexpr int64_t kFrameSpacing = 2 * kSecond;
constexpr int kFramesPerScreen = 3;  // a new screen every 6 s, its clock line changing in between
constexpr int64_t kLineSpacing = 10 * kSecond;

enum class Frames { passedRound = 0, fresh = 1, decoded = 2 };

QApplication& application() {
  static int argc = 1;
  static char name[] = "MomentWindowBenchmark";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::limitAllocationArenas();  // as the app starts
  }
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

using testing::processEventsUntil;
using testing::runEventLoopFor;

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How often this thread gave up the processor of its own accord: woke from a wait.
double wakeups() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_nvcsw);
}

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The GUI thread's busiest stretch: sampled every 10 ms from a thread of its own, a burst is a
// run of samples in which the GUI thread ran more than half of the time.
class BurstWatch {
 public:
  BurstWatch() {
    pthread_getcpuclockid(pthread_self(), &gui_);
    sampler_ = std::thread([this] { sample(); });
  }
  ~BurstWatch() {
    stop_ = true;
    sampler_.join();
  }
  double longestMs() const { return longest_.load(); }
  // Bursts over 200 ms.
  int longBursts() const { return longBursts_.load(); }

 private:
  static double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  void sample() {
    double cpu = seconds(gui_), wall = seconds(CLOCK_MONOTONIC), burstStart = -1;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const double cpuNow = seconds(gui_), wallNow = seconds(CLOCK_MONOTONIC);
      const bool busy = cpuNow - cpu > 0.5 * (wallNow - wall);
      if (busy && burstStart < 0) burstStart = wall;
      if (!busy && burstStart >= 0) {
        finish((wall - burstStart) * 1000);
        burstStart = -1;
      }
      cpu = cpuNow;
      wall = wallNow;
    }
    if (burstStart >= 0) finish((wall - burstStart) * 1000);
  }
  void finish(double ms) {
    if (ms > longest_.load()) longest_ = ms;
    if (ms > 200) ++longBursts_;
  }

  clockid_t gui_{};
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::atomic<int> longBursts_{0};
  std::thread sampler_;
};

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

// A plaintext store in a private home holding one system-audio segment of ten minutes and one
// chunk of 4K screens from its start, written once per run.
class MediaStore {
 public:
  MediaStore() {
    const fs::path folder = home_ / "data" / "cc.zunt.orlume";
    const fs::path database = folder / OrlumeStore::databaseFilename;
    fs::create_directories(folder / "audio");
    fs::create_directories(home_ / "run");
    // Recorded in a child process: the encoder's memory is the daemon's, not the app's, and
    // must not count in the resident figures.
    bench::runInChildProcess(
        [&] {
          testing::writeToneSegment(folder / "audio" / "segment.caf", kSegmentSeconds, 440, 0.2, 48000, 1);
          const auto writerPool = OrlumeStore::openWriter(database, std::nullopt);
          writerPool->write([](DatabaseConnection& db) {
            db.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                       "ended_wallclock, file_path) VALUES (?, 'system', 0, ?, 0, ?, 'audio/segment.caf')",
                       kStart, kStart, kStart + kSegmentSeconds * kSecond);
            db.execute("INSERT INTO display (id, fingerprint, label, width_px, height_px, first_seen_wallclock) "
                       "VALUES (?, 'bench', NULL, 3840, 2160, 0)",
                       kDisplay);
            for (int i = 0; i < kChunkFrames; ++i) {
              const int64_t t = kStart + i * kFrameSpacing;
              db.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, display_id, "
                         "boot_session) VALUES (?, ?, ?, 0, ?, 1)",
                         t, t - kStart + kSecond, t, kDisplay);
            }
            for (int64_t at = kLineSpacing; at < kSegmentSeconds * kSecond; at += kLineSpacing) {
              db.execute("INSERT INTO transcript (audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, "
                         "text, source, start_ms, boot_session) VALUES (?, 0, ?, 0, ?, 'system', ?, 1)",
                         kStart, kStart + at,
                         "The invoice for line " + std::to_string(at / kLineSpacing) + " is due soon", at / 1'000'000);
            }
          });
          HEVCChunkWriter writer(folder / "video", "video", std::make_shared<DatabaseVideoChunkSink>(writerPool));
          for (int i = 0; i < kChunkFrames; ++i) {
            const int64_t t = kStart + i * kFrameSpacing;
            writer.append({testing::syntheticScreen(3840, 2160, static_cast<uint32_t>(i / kFramesPerScreen + 1),
                                                    static_cast<uint32_t>(i % kFramesPerScreen))},
                          kDisplay, {t, t - kStart + kSecond, 0, 1});
          }
          writer.finalize();
        },
        "the benchmark's recording could not be written");
    pool_ = OrlumeStore::openWriter(database, std::nullopt);
    // As the app makes it: the chunk being played back stays open between requests.
    extractor = std::make_shared<AVFrameExtractor>(folder, pool_, nullptr, AVFrameExtractor::Options{.keepChunkOpen = true});
    const XdgDirectories directories = testing::directoriesFrom({{"HOME", home_.path().string()},
                                                                 {"XDG_DATA_HOME", (home_ / "data").string()},
                                                                 {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
    env = app::AudioPlaybackPath::resolveEnv(directories, [] { return std::make_unique<InMemoryKeyStore>(); });
    databasePath = database;
  }

  static MediaStore& shared() {
    static MediaStore* store = new MediaStore;  // kept to the end of the run
    return *store;
  }

  app::AudioPlaybackEnv env;
  std::shared_ptr<FrameExtractor> extractor;
  fs::path databasePath;

 private:
  testing::TemporaryDirectory home_;
  std::shared_ptr<DatabasePool> pool_;
};

// The window's services: frames from a stand-in on a worker (made beforehand and passed round,
// so that the stand-in's own cost stays out of the figures, or allocated anew for each request),
// or decoded from the chunk by the app's frame store; the window of the store read by the app's
// timeline model; the search term's boxes from the real recogniser, with a dozen boxes added.
ui::MomentWindowServices services(const std::shared_ptr<app::AppExecutor>& executor,
                                  std::shared_ptr<app::TimelineAudioPlayer> audio, Frames source) {
  static const std::vector<app::FrameImage> made = {PixelImage::filled(3840, 2160, 40, 80, 120),
                                                    PixelImage::filled(3840, 2160, 120, 80, 40),
                                                    PixelImage::filled(3840, 2160, 80, 120, 40)};
  static const std::shared_ptr<app::FrameTextRecognizer> recognizer = app::makeTesseractFrameTextRecognizer();
  app::MomentFrames frames;
  if (source == Frames::decoded) {
    auto store = std::make_shared<app::FrameStore>(MediaStore::shared().extractor, executor);
    frames.extract = [store](std::optional<int64_t> displayId, int64_t at, std::function<void(app::FrameImage)> done) {
      store->extract(FrameLocator(displayId, at, 1), std::move(done));
    };
    frames.release = [store] { store->release(); };
  } else {
    auto turn = std::make_shared<std::atomic<size_t>>(0);
    const bool fresh = source == Frames::fresh;
    frames.extract = [executor, turn, fresh](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) {
      executor->inBackground([executor, turn, fresh, done] {
        app::FrameImage frame = fresh ? PixelImage::filled(3840, 2160, 60, 60, 60) : made[turn->fetch_add(1) % made.size()];
        executor->onMain([done, frame] { done(frame); });
      });
    };
  }
  frames.boxes = [executor](app::FrameImage image, std::vector<std::string> terms,
                            std::function<void(std::vector<NormalizedRect>)> done) {
    app::FrameHighlighter::boxesLater(executor, image, terms, recognizer,
                                      [done = std::move(done)](std::vector<NormalizedRect> found) {
                                        for (int i = 0; i < 12; ++i) {
                                          found.push_back(NormalizedRect{0.05 + 0.07 * i, 0.2 + 0.05 * (i % 5), 0.06, 0.02});
                                        }
                                        done(std::move(found));
                                      });
  };
  const auto database = MediaStore::shared().databasePath;
  auto model = std::make_shared<app::TimelineModel>(
      [database]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(database, std::nullopt); },
      executor, [](std::string_view) {});
  return ui::MomentWindowServices{std::make_shared<app::TimelineWindow>(model), frames, std::move(audio), executor};
}

app::MomentGroup momentAt(int64_t at) {
  app::Facet facet;
  facet.wallclock = at;
  facet.displayId = kDisplay;
  return app::MomentGroup({facet}, at, at, 0, 0);
}

// Plays the moment with sound and measures `span` of wall time per iteration.
void playAndMeasure(benchmark::State& state, Frames source, std::chrono::milliseconds span) {
  application();
  const MediaStore& store = MediaStore::shared();
  std::unique_ptr<testing::PrivateSoundServer> server;
  std::shared_ptr<app::SoundOutput> output;
  try {
    server = std::make_unique<testing::PrivateSoundServer>();
    output = app::makePulseSoundOutput(server->address());
    state.SetLabel(source == Frames::decoded ? "PulseAudio, decoded frames" : "PulseAudio");
  } catch (const std::exception&) {
    output = std::make_shared<SilentSound>();
    state.SetLabel("silent stand-in (no sound server)");
  }
  auto executor = std::make_shared<app::QtAppExecutor>();
  auto audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = [env = store.env] { return env; },
      .output = output,
      .executor = executor,
      .log = nullptr,
      .now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
  });
  auto controller = std::make_unique<ui::MomentWindowController>(services(executor, audio, source));
  // Opened from a search, as from the recall panel: the term is boxed on the frame.
  controller->show(momentAt(kStart + 5 * kSecond), false, {"invoice"}, [] {});
  ui::MomentWindow* window = controller->window();
  window->resize(1440, 900);
  window->show();
  if (!processEventsUntil([&] { return window->detail() && window->detail()->model().frame(); }, 30s)) {
    state.SkipWithError("the first frame never came");
    return;
  }
  runEventLoopFor(1s);  // the first frame's boxes
  window->detail()->model().togglePlay();
  if (!processEventsUntil([&] { return audio->status().kind == app::TimelineAudioPlayer::Status::Kind::playing; }, 10s)) {
    state.SkipWithError(("playback never started: " + audio->status().reason).c_str());
    return;
  }
  runEventLoopFor(1s);  // past the start
  const auto* decoder = dynamic_cast<const AVFrameExtractor*>(store.extractor.get());
  const AVFrameExtractor::KeptStatistics keptBefore = decoder ? decoder->keptStatistics() : AVFrameExtractor::KeptStatistics{};
  double process = 0, gui = 0, woke = 0, wall = 0;
  std::optional<BurstWatch> bursts;
  bursts.emplace();
  for (auto _ : state) {
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double guiBefore = cpuSeconds(RUSAGE_THREAD);
    const double wokeBefore = wakeups();
    const auto begun = std::chrono::steady_clock::now();
    runEventLoopFor(span);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    process += cpuSeconds(RUSAGE_SELF) - processBefore;
    gui += cpuSeconds(RUSAGE_THREAD) - guiBefore;
    woke += wakeups() - wokeBefore;
  }
  const double longest = bursts->longestMs();
  const int longBursts = bursts->longBursts();
  bursts.reset();
  if (audio->status().kind != app::TimelineAudioPlayer::Status::Kind::playing) {
    state.SkipWithError(("playback did not last: " + audio->status().reason).c_str());
  }
  state.counters["cpu_cores"] = process / wall;
  state.counters["gui_cores"] = gui / wall;
  state.counters["gui_wakeups_per_s"] = woke / wall;
  state.counters["gui_burst_ms"] = longest;
  state.counters["bursts_over_200ms"] = longBursts;
  state.counters["rss_MB"] = residentMegabytes();
  if (source == Frames::decoded && decoder) {
    const AVFrameExtractor::KeptStatistics kept = decoder->keptStatistics();
    state.counters["chunk_opens"] = static_cast<double>(kept.opens - keptBefore.opens);
    state.counters["seeks"] = static_cast<double>(kept.seeks - keptBefore.seeks);
    state.counters["decoded_per_s"] = static_cast<double>(kept.decodedFrames - keptBefore.decodedFrames) / wall;
  }
  audio->stop();
  controller.reset();
  QCoreApplication::processEvents();
}

void BM_SoundPlayback(benchmark::State& state) { playAndMeasure(state, static_cast<Frames>(state.range(0)), 2s); }
BENCHMARK(BM_SoundPlayback)->ArgName("frames")->Arg(0)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SoundPlaybackTwoMinutes(benchmark::State& state) { playAndMeasure(state, Frames::decoded, 120s); }
BENCHMARK(BM_SoundPlaybackTwoMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MomentOpenings(benchmark::State& state) {
  application();
  auto executor = std::make_shared<app::QtAppExecutor>();
  auto audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no store"); },
      .output = std::make_shared<SilentSound>(),
      .executor = executor,
      .log = nullptr,
      .now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
  });
  const auto source = static_cast<Frames>(state.range(0));
  if (source == Frames::decoded) MediaStore::shared();  // the chunk is written before any opening
  for (auto _ : state) {
    auto controller = std::make_unique<ui::MomentWindowController>(services(executor, audio, source));
    double afterTen = 0;
    for (int i = 0; i < 100; ++i) {
      // Within the chunk each opening shows another instant, decoded afresh.
      const int64_t at = source == Frames::decoded ? kStart + (i % (kChunkFrames - 1)) * kFrameSpacing + kSecond / 2
                                                   : kStart + i * 60 * kSecond;
      controller->show(momentAt(at), false, {"invoice"}, [] {});
      ui::MomentWindow* window = controller->window();
      if (i == 0) window->resize(1440, 900);
      window->show();
      if (!processEventsUntil([&] { return window->detail()->model().frame() != nullptr; }, 10s)) {
        state.SkipWithError("a frame never came");
        return;
      }
      runEventLoopFor(50ms);
      if (i == 9) afterTen = residentMegabytes();
    }
    controller->window()->close();
    runEventLoopFor(300ms);
    state.counters["rss_MB"] = residentMegabytes();
    state.counters["growth_MB"] = residentMegabytes() - afterTen;
  }
}
BENCHMARK(BM_MomentOpenings)->ArgName("frames")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
