// Capture-engine speed goals, in process CPU time (every thread counts):
// - text recognition of a full-HD screen of about 40 lines of 14 px UI text: at most 1.5
//   core-seconds; the variants compare page layouts and resampling factors and report the
//   character error rate beside the time. Run once more with OMP_THREAD_LIMIT=1 in the
//   environment to compare tesseract's own threading.
// - one capture cycle whose frame turns out to be a duplicate: at most 15 ms, both when the
//   cycle grabs and hashes a probe frame and when it is within the probe interval.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/CaptureEngine.hpp"
#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/InMemoryFrameGrabber.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/StaticContextProvider.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

std::vector<std::string> uiLines() {
  const std::vector<std::string> phrases = {
      "Inbox (12)  Drafts  Sent  Archive  Spam  Settings",
      "From: Maria Lopez <maria.lopez@example.com>  09:41",
      "Subject: Quarterly planning review moved to Thursday",
      "Build succeeded in 42.7 seconds with 3 warnings",
      "Invoice 2024-0917 total 1,299.00 EUR due on 15 October",
      "def load_settings(path: str) -> dict:  # reads the file",
      "CPU 23%   Memory 5.8 GB   Disk 61% used   Uptime 3 days",
      "Flight LH 2041 departs from gate B12 at 18:05 today",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(std::to_string(i + 1) + ". " + phrases[static_cast<size_t>(i) % phrases.size()]);
  return lines;
}

using testing::editDistance;
std::string joined(const std::vector<std::string>& lines) { return testing::joinedLines(lines); }

// Arguments: page layout (0 automatic, 1 sparse text, 2 single block), scale in percent.
void BM_RecogniseFullHDScreen(benchmark::State& state) {
  const auto lines = uiLines();
  const auto screen = testing::renderTextScreen(lines);
  TesseractOCREngine::Options options;
  options.layout = static_cast<TesseractOCREngine::PageLayout>(state.range(0));
  options.scale = static_cast<double>(state.range(1)) / 100.0;
  TesseractOCREngine engine(options);
  engine.warmUp();  // the model loads once per worker thread, not per frame

  std::vector<OCRLine> found;
  for (auto _ : state) {
    found = engine.recognizeText(*screen.image);
    benchmark::DoNotOptimize(found);
  }
  std::vector<std::string> texts;
  for (const auto& line : found) texts.push_back(line.text);
  const std::string truth = joined(lines);
  state.counters["CER"] = static_cast<double>(editDistance(truth, joined(texts))) / static_cast<double>(truth.size());
  state.counters["lines"] = static_cast<double>(found.size());
}
BENCHMARK(BM_RecogniseFullHDScreen)
    ->ArgNames({"layout", "scalePct"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({0, 150})
    ->Args({0, 200})
    ->Args({0, 75})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A whole engine over a real (plaintext) store in a folder of its own, one display showing a
// full-HD frame that never changes.
struct DuplicateCycleRig {
  std::filesystem::path folder;
  int64_t nowNanos = 1'700'000'000'000'000'000;
  int64_t sequence = 0;
  std::shared_ptr<CaptureEngine> engine;

  DuplicateCycleRig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlume-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    auto pool = OrlumeStore::openWriter(folder / OrlumeStore::databaseFilename, std::nullopt);
    auto clock = [this] { return CaptureInstant{nowNanos + ++sequence, 1, 0, 0}; };
    auto sink = std::make_shared<DatabaseCaptureEventSink>(pool, clock);
    auto orchestrator = std::make_shared<CaptureOrchestrator>([] { return Verdict::proceed(); }, sink);
    auto frame = testing::renderTextScreen(uiLines()).image;
    auto grabber = std::make_shared<testing::InMemoryFrameGrabber>(FramePixels{frame});
    auto buffer = std::make_shared<FrameBuffer>();
    auto queue = std::make_shared<JobQueue>(pool, JobQueue::Config::defaults(), [this] { return nowNanos; });
    auto coordinator = std::make_shared<CaptureCoordinator>(orchestrator, grabber, buffer, pool, queue, nullptr, clock);
    auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
    auto handler = std::make_shared<OCRJobHandler>(std::make_shared<testing::ScriptedOCREngine>(), buffer, pool,
                                                   governor, 0.3f, nullptr);
    auto context = std::make_shared<testing::StaticContextProvider>();
    DisplayContext display;
    display.context.appBundleId = "org.example.Editor";
    display.context.windowTitle = "notes.txt";
    display.isForeground = true;
    context->displays = {display};

    CaptureEngine::Services s;
    s.coordinator = coordinator;
    s.ocrWorker = std::make_shared<JobWorker>(queue, "ocr", std::map<std::string, std::shared_ptr<JobHandler>>{
                                                                {"ocr", handler}});
    s.context = context;
    s.secureField = std::make_shared<testing::FixedSecureFieldDetector>();
    s.idleSeconds = [] { return 0.0; };
    s.isLocked = [] { return false; };
    s.isPaused = [] { return false; };
    s.probeGrabber = grabber;
    s.screenRecordingGranted = [] { return true; };
    s.now = [this] { return nowNanos; };
    engine = std::make_shared<CaptureEngine>(std::move(s));
    engine->tick();  // the first cycle captures; every later one is a duplicate
  }
  ~DuplicateCycleRig() {
    engine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Argument: 1 when every cycle is past the probe interval (grab and hash), 0 when within it.
void BM_DuplicateCaptureCycle(benchmark::State& state) {
  DuplicateCycleRig rig;
  const bool probeEveryCycle = state.range(0) == 1;
  for (auto _ : state) {
    if (probeEveryCycle) rig.nowNanos += 5'000'000'000;
    const auto outcome = rig.engine->tick();
    if (outcome.isCaptured()) state.SkipWithError("a duplicate frame was captured");
  }
}
BENCHMARK(BM_DuplicateCaptureCycle)
    ->ArgName("probe")
    ->Arg(1)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
