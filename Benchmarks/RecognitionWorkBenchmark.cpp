// What text recognition costs in work (processor time of the program and of the text readers it
// starts), which is what bounds a reading:
// - BM_DenseScreen: the densest ordinary screens, read whole as a frame is read first: a full-HD
//   terminal of 8 pt monospaced text (enlarged before reading), a 2560 x 1440 page of prose and a
//   3840 x 2160 screen of UI text. Counters: readingCpuMs, and boundMs, the default work bound
//   for that area; the bound must stand well above the reading.
// - BM_ScreenUnderLoad: the full-HD terminal read with the machine idle (busy 0) and beside three
//   busy programs per processor (busy 1): readingCpuMs must not change with the load, only the
//   wall time.
// - BM_MinuteOfFrames: the daemon's reading of a minute of frames (30, one every 2 s, a line typed
//   in each) of a screen of text, with an 800 x 600 picture of fine ink in view (picture 1) or not
//   (picture 0): cpuSecondsPerMinute. The picture costs one reading cut off at its bound, then
//   nothing while it stays unchanged.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/BusyPrograms.hpp"
#include "Support/ComposedScreen.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/ReaderProcessorTime.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

using testing::TextScreenLayout;

std::vector<std::string> linesFor(const TextScreenLayout& layout) {
  const auto count = static_cast<size_t>((layout.height - layout.firstBaseline) / layout.lineSpacing);
  return testing::documentLines(0, count);
}

TextScreenLayout denseLayout(int kind) {
  switch (kind) {
    case 0:  // 8 pt at 96 dpi: about 11 px, in a terminal's monospaced font
      return TextScreenLayout{.width = 1920, .height = 1080, .fontPixels = 11, .left = 8, .firstBaseline = 14,
                              .lineSpacing = 14, .fontFamily = "DejaVu Sans Mono", .darkMode = true};
    case 1:  // a page of prose on a 1440p screen
      return TextScreenLayout{.width = 2560, .height = 1440, .fontPixels = 16, .left = 40, .firstBaseline = 32,
                              .lineSpacing = 24, .fontFamily = "DejaVu Serif"};
    default:  // a 4K screen of UI text
      return TextScreenLayout{.width = 3840, .height = 2160, .fontPixels = 14, .left = 40, .firstBaseline = 24,
                              .lineSpacing = 20};
  }
}

void readOnce(benchmark::State& state, TesseractOCREngine& engine, const PixelImage& image) {
  double cpu = 0;
  size_t lines = 0;
  for (auto _ : state) {
    const double startedAt = testing::processAndReaderSeconds();
    lines = engine.recognizeText(image).size();
    cpu += testing::processAndReaderSeconds() - startedAt;
  }
  state.counters["readingCpuMs"] = 1000 * cpu / static_cast<double>(state.iterations());
  state.counters["linesRead"] = static_cast<double>(lines);
  state.counters["boundMs"] =
      std::chrono::duration<double, std::milli>(engine.workBoundFor(image.width(), image.height())).count();
}

void BM_DenseScreen(benchmark::State& state) {
  const TextScreenLayout layout = denseLayout(static_cast<int>(state.range(0)));
  const auto screen = testing::renderTextScreen(linesFor(layout), layout);
  TesseractOCREngine::Options unbounded;
  unbounded.leastWorkBound = std::chrono::hours(1);
  TesseractOCREngine engine(unbounded);
  engine.warmUp();
  readOnce(state, engine, *screen.image);
  // The default bound for this area, not the hour the reading was given here.
  state.counters["boundMs"] = std::chrono::duration<double, std::milli>(
                                  TesseractOCREngine().workBoundFor(screen.image->width(), screen.image->height()))
                                  .count();
}

void BM_ScreenUnderLoad(benchmark::State& state) {
  const TextScreenLayout layout = denseLayout(0);
  const auto screen = testing::renderTextScreen(linesFor(layout), layout);
  TesseractOCREngine engine;
  engine.warmUp();
  std::optional<testing::BusyPrograms> busy;
  if (state.range(0) == 1) busy.emplace(3 * static_cast<int>(std::thread::hardware_concurrency()));
  readOnce(state, engine, *screen.image);
}

void BM_MinuteOfFrames(benchmark::State& state) {
  constexpr int frames = 30;
  std::vector<std::shared_ptr<const PixelImage>> shown;
  const auto picture = testing::denseInkPicture(800, 600);
  for (int f = 0; f < frames; ++f) {
    TextScreenLayout layout;
    layout.height = 400;
    const auto text = testing::renderTextScreen(testing::documentLines(0, 10 + static_cast<size_t>(f) / 3), layout);
    std::vector<testing::Placed> placed{{text.image.get(), 0, 0}};
    if (state.range(0) == 1) placed.push_back({picture.get(), 200, 460});
    shown.push_back(testing::composedScreen(placed));
  }
  auto engine = std::make_shared<TesseractOCREngine>();
  engine->warmUp();
  double cpu = 0;
  for (auto _ : state) {
    ChangedRegionOCREngine reader(engine);
    const double startedAt = testing::processAndReaderSeconds();
    for (const auto& frame : shown) benchmark::DoNotOptimize(reader.recognizeFrame(*frame, 1));
    cpu += testing::processAndReaderSeconds() - startedAt;
  }
  state.counters["cpuSecondsPerMinute"] = cpu / static_cast<double>(state.iterations());
}

BENCHMARK(BM_DenseScreen)->ArgName("screen")->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScreenUnderLoad)->ArgName("busy")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MinuteOfFrames)->ArgName("picture")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
