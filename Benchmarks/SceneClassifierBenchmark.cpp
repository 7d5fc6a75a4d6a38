// Scene classification cost goal: one 1920×1080 frame is classified in at most 30 ms on one core
// (the classifier runs on the calling thread only), whatever the frame shows. Reported per
// kind of screen, in CPU time of the process; a high-density 4K screen for comparison.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "OrlumeCore/Knowledge/VisionSceneClassifier.hpp"
#include "Support/SceneScreens.hpp"

namespace orlume {
namespace {

void classifyFrame(benchmark::State& state, const std::function<std::shared_ptr<const PixelImage>(int, int)>& draw) {
  const std::shared_ptr<const PixelImage> frame = draw(1920, 1080);
  VisionSceneClassifier classifier(0.15f, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(classifier.classify(*frame));
  }
}

BENCHMARK_CAPTURE(classifyFrame, document, [](int w, int h) { return testing::documentScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, terminal, [](int w, int h) { return testing::terminalScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, code, [](int w, int h) { return testing::codeEditorScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, spreadsheet, [](int w, int h) { return testing::spreadsheetScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, web_page, [](int w, int h) { return testing::webPageScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, photo, [](int w, int h) { return testing::photoScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// A high-density 3840×2160 screen of text twice the size, measured at half its size.
BENCHMARK_CAPTURE(classifyFrame, document_4k, [](int, int) { return testing::highDensityDocumentScreen(); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(classifyFrame, blank, [](int w, int h) { return testing::blankScreen(w, h); })
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
