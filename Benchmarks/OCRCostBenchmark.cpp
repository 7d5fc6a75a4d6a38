// Text-recognition cost goals on full-HD screens of 14 px UI text, in processor time of the program
// and of the text readers it starts, where the recogniser works (the counter cpuMsWithReaders, per
// iteration; the CPU column counts this program's own preparation alone); compare the variants of
// one benchmark by their ratio:
// - typing (one line added per frame, 30 frames): reading only the changed bands costs at most a
//   tenth of reading every frame in full, and the final frame's character error rate is at most
//   0.5 points above the full reading's; the same in an editor window on a dark desktop with a
//   hatched scroll bar a few pixels left of its text (BM_TypingBesideAScrollBar), where bands
//   once grew over the whole page. Scrolling (every row changes, BM_ScrollingSequence): the
//   lines that moved are found again where they went and only the line that came into view is
//   read, at a small fraction of a full reading's CPU and at its character error rate.
// - a dense dark-theme screen reads with a character error rate of at most 1 % at no more than
//   1.1 times the CPU of the same screen in the light theme.
// - changed share: a band of this share of the screen's lines replaced, read as bands or in full;
//   where the two meet is where changed-region reading should give up.
// - a scroll bar's hatched thumb moving by two rows beside a full page of text
//   (BM_ThumbMovingBesideText): the band search reads the thumb's own columns and no line of the
//   text, at a small fraction of one line's recognition per frame.
// - concurrent recognisers: each thread's recognition stays on its own thread, so CPU per frame
//   does not grow with the number of threads.
// - reading again: the band of a line a reading missed, read another way (BM_ReadAgain), against
//   the usual reading of it; and the reader's own look over a full frame for ink no line covers
//   (BM_InkLookedOver), against a full reading's CPU above.
// Under load, run with --benchmark_enable_random_interleaving=true so that both variants see
// the same conditions, and compare medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/ComposedScreen.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/ReaderProcessorTime.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

constexpr int64_t kDisplay = 1;

using testing::characterErrorRate;

double processSeconds() { return testing::processAndReaderSeconds(); }

// Puts the processor time of the program and its readers over a benchmark's run in its counters,
// per iteration.
class CountReaders {
 public:
  explicit CountReaders(benchmark::State& state) : state_(state), startedAt_(processSeconds()) {}
  ~CountReaders() {
    state_.counters["cpuMsWithReaders"] =
        benchmark::Counter(1000 * (processSeconds() - startedAt_), benchmark::Counter::kAvgIterations);
  }
  CountReaders(const CountReaders&) = delete;
  CountReaders& operator=(const CountReaders&) = delete;

 private:
  benchmark::State& state_;
  double startedAt_;
};

// Counts the readings that cover a whole frame of the given height.
class CountingEngine final : public OCREngine {
 public:
  CountingEngine(std::shared_ptr<OCREngine> engine, int64_t frameHeight)
      : engine_(std::move(engine)), frameHeight_(frameHeight) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    if (image.height() == frameHeight_) ++fullReadings;
    return engine_->recognizeText(image);
  }
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override {
    if (bottom - top == frameHeight_) ++fullReadings;
    return engine_->recognizeRows(image, top, bottom);
  }
  int64_t fullReadings = 0;

 private:
  std::shared_ptr<OCREngine> engine_;
  int64_t frameHeight_;
};

std::shared_ptr<TesseractOCREngine> warmEngine() {
  auto engine = std::make_shared<TesseractOCREngine>();
  engine->warmUp();  // the model loads once per worker, not per frame
  return engine;
}

struct Sequence {
  std::vector<std::shared_ptr<const PixelImage>> frames;
  std::vector<std::string> finalLines;
};

// Argument: 0 reads every frame in full, 1 reads changed bands.
void runSequence(benchmark::State& state, const Sequence& sequence) {
  const CountReaders countReaders(state);
  const bool changedOnly = state.range(0) == 1;
  const int64_t height = sequence.frames.front()->height();
  auto counting = std::make_shared<CountingEngine>(warmEngine(), height);
  std::vector<OCRLine> last;
  double laterFramesSeconds = 0;
  for (auto _ : state) {
    counting->fullReadings = 0;
    ChangedRegionOCREngine changed(counting);
    for (size_t i = 0; i < sequence.frames.size(); ++i) {
      // The first frame is read in full either way; the later ones show the steady state.
      const double startedAt = processSeconds();
      last = changedOnly ? changed.recognizeFrame(*sequence.frames[i], kDisplay)
                         : counting->recognizeText(*sequence.frames[i]);
      if (i > 0) laterFramesSeconds += processSeconds() - startedAt;
    }
    benchmark::DoNotOptimize(last);
  }
  state.counters["laterFrameMs"] = 1000 * laterFramesSeconds / static_cast<double>(state.iterations()) /
                                   static_cast<double>(sequence.frames.size() - 1);
  state.counters["CER"] = characterErrorRate(sequence.finalLines, last);
  state.counters["fullReadings"] = static_cast<double>(counting->fullReadings);
  state.counters["frames"] = static_cast<double>(sequence.frames.size());
}

// An editor holding ten lines; one line is typed per frame until the screen holds forty.
void BM_TypingSequence(benchmark::State& state) {
  Sequence sequence;
  const auto all = testing::documentLines(0, 40);
  for (size_t shown = 11; shown <= 40; ++shown) {
    sequence.frames.push_back(
        testing::renderTextScreen(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown))).image);
  }
  sequence.finalLines = all;
  runSequence(state, sequence);
}

// The screen as an X editor shows it: a dark desktop left of the window, and a hatched scroll
// bar between the window's edge and its text.
std::shared_ptr<const PixelImage> inEditorWindow(const PixelImage& screen) {
  std::vector<uint8_t> bytes(screen.bytes().begin(), screen.bytes().end());
  for (int64_t y = 0; y < screen.height(); ++y) {
    for (int64_t x = 0; x < 36; ++x) {
      uint8_t* p = bytes.data() + static_cast<size_t>(y) * screen.bytesPerRow() + static_cast<size_t>(x) * 4;
      const bool desktop = x < 14, hatch = x >= 20 && x < 34 && (x + y) % 2 == 0;
      const uint8_t tone = desktop ? 30 : (hatch ? 90 : p[0]);
      p[0] = p[1] = p[2] = tone;
    }
  }
  return PixelImage::make(screen.width(), screen.height(), screen.bytesPerRow(), std::move(bytes));
}

// As BM_TypingSequence, in an editor window.
void BM_TypingBesideAScrollBar(benchmark::State& state) {
  Sequence sequence;
  const auto all = testing::documentLines(0, 40);
  for (size_t shown = 11; shown <= 40; ++shown) {
    const auto screen = testing::renderTextScreen(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown)));
    sequence.frames.push_back(inEditorWindow(*screen.image));
  }
  sequence.finalLines = all;
  runSequence(state, sequence);
}

// Counts the lines the wrapped engine reads, and how many times it is called.
class LineCountingEngine final : public OCREngine {
 public:
  explicit LineCountingEngine(std::shared_ptr<OCREngine> engine) : engine_(std::move(engine)) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override { return counted(engine_->recognizeText(image)); }
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override {
    return counted(engine_->recognizeRows(image, top, bottom));
  }
  int64_t linesRead = 0;
  int64_t readings = 0;

 private:
  std::vector<OCRLine> counted(std::vector<OCRLine> lines) {
    linesRead += static_cast<int64_t>(lines.size());
    ++readings;
    return lines;
  }
  std::shared_ptr<OCREngine> engine_;
};

// The editor window of inEditorWindow with a plain trough, and the scroll bar's hatched thumb
// from row `thumbTop` down 300 rows.
std::shared_ptr<const PixelImage> withThumb(const PixelImage& screen, int64_t thumbTop) {
  std::vector<uint8_t> bytes(screen.bytes().begin(), screen.bytes().end());
  for (int64_t y = 0; y < screen.height(); ++y) {
    for (int64_t x = 0; x < 36; ++x) {
      uint8_t* p = bytes.data() + static_cast<size_t>(y) * screen.bytesPerRow() + static_cast<size_t>(x) * 4;
      const bool desktop = x < 14, thumb = x >= 20 && x < 34 && y >= thumbTop && y < thumbTop + 300;
      const uint8_t tone = desktop ? 30 : (thumb && (x + y) % 2 == 0 ? 90 : p[0]);
      p[0] = p[1] = p[2] = tone;
    }
  }
  return PixelImage::make(screen.width(), screen.height(), screen.bytesPerRow(), std::move(bytes));
}

// A frame pair of a full page where only the thumb moved, as when a line is added to a document
// longer than the window: the CPU of reading the second frame by its changed bands, and the
// lines read for it (none of the text changed).
void BM_ThumbMovingBesideText(benchmark::State& state) {
  const auto screen = testing::renderTextScreen(testing::documentLines(0, 40));
  const auto before = withThumb(*screen.image, 240);
  const auto after = withThumb(*screen.image, 242);
  auto counting = std::make_shared<LineCountingEngine>(warmEngine());
  int64_t linesRead = 0, readings = 0;
  double seconds = 0;
  std::vector<OCRLine> found;
  for (auto _ : state) {
    ChangedRegionOCREngine changed(counting);
    changed.recognizeFrame(*before, kDisplay);
    counting->linesRead = counting->readings = 0;
    const double startedAt = processSeconds();
    found = changed.recognizeFrame(*after, kDisplay);
    seconds += processSeconds() - startedAt;
    linesRead += counting->linesRead;
    readings += counting->readings;
    benchmark::DoNotOptimize(found);
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["cpuMsPerFrame"] = 1000 * seconds / frames;
  state.counters["linesRead"] = static_cast<double>(linesRead) / frames;
  state.counters["readings"] = static_cast<double>(readings) / frames;
  state.counters["linesFound"] = static_cast<double>(found.size());
}

// A two-line header over a document scrolled by one line per frame.
void BM_ScrollingSequence(benchmark::State& state) {
  Sequence sequence;
  const std::vector<std::string> header = {"File  Edit  View  Go  Window  Help", "notes.txt - Editor"};
  for (size_t first = 0; first < 30; ++first) {
    std::vector<std::string> lines = header;
    for (auto& line : testing::documentLines(first, 38)) lines.push_back(std::move(line));
    if (first == 29) sequence.finalLines = lines;
    sequence.frames.push_back(testing::renderTextScreen(lines).image);
  }
  runSequence(state, sequence);
}

// Argument: 0 light theme, 1 dark theme.
void BM_DenseFrameTheme(benchmark::State& state) {
  const CountReaders countReaders(state);
  testing::TextScreenLayout layout;
  layout.darkMode = state.range(0) == 1;
  const auto lines = testing::documentLines(100, 40);
  const auto screen = testing::renderTextScreen(lines, layout);
  auto engine = warmEngine();
  std::vector<OCRLine> found;
  for (auto _ : state) {
    found = engine->recognizeText(*screen.image);
    benchmark::DoNotOptimize(found);
  }
  state.counters["CER"] = characterErrorRate(lines, found);
}

// Argument: 0 reads the changed frame in full, 1 reads its changed bands; second argument: the
// share of the forty lines replaced, in percent.
void BM_ChangedShare(benchmark::State& state) {
  const CountReaders countReaders(state);
  const auto before = testing::documentLines(200, 40);
  auto after = before;
  const size_t replaced = static_cast<size_t>(state.range(1)) * after.size() / 100;
  const size_t first = (after.size() - replaced) / 2;
  for (size_t i = 0; i < replaced; ++i) after[first + i] = testing::documentLine(300 + i);
  const auto beforeFrame = testing::renderTextScreen(before).image;
  const auto afterFrame = testing::renderTextScreen(after).image;
  auto engine = warmEngine();
  const bool changedOnly = state.range(0) == 1;
  ChangedRegionOCREngine::Options options;
  options.maxChangedShare = 1;  // never give up, to see what bands cost
  std::vector<OCRLine> found;
  for (auto _ : state) {
    ChangedRegionOCREngine changed(engine, options);
    if (changedOnly) {
      state.PauseTiming();
      changed.recognizeFrame(*beforeFrame, kDisplay);
      state.ResumeTiming();
    }
    found = changedOnly ? changed.recognizeFrame(*afterFrame, kDisplay) : engine->recognizeText(*afterFrame);
    benchmark::DoNotOptimize(found);
  }
  state.counters["CER"] = characterErrorRate(after, found);
}

void BM_ConcurrentRecognisers(benchmark::State& state) {
  const CountReaders countReaders(state);
  static std::shared_ptr<TesseractOCREngine> engine = warmEngine();
  static const auto screen = testing::renderTextScreen(testing::documentLines(400, 10)).image;
  for (auto _ : state) benchmark::DoNotOptimize(engine->recognizeText(*screen));
}

// A maximised dark terminal on a full-HD screen just cleared: two words under three empty lines,
// the prompt after them.
std::shared_ptr<const PixelImage> clearedTerminal() {
  testing::TextScreenLayout layout;
  layout.darkMode = true;
  layout.fontFamily = "DejaVu Sans Mono";
  layout.fontPixels = 10.67;
  layout.left = 4;
  layout.firstBaseline = 14;
  layout.lineSpacing = 15;
  return testing::renderTextScreen({"", "", "", "kelbrimaxo dunvortel", "$"}, layout).image;
}

// What reading the ink a reading gave no line for costs: the band of the line of a cleared
// terminal, or the whole frame (second argument 1), read the usual way (argument 0) or another
// way (1), as a missed place is read again at once. The other way reads sparse text enlarged twice as much, and turns the tones round
// when that finds nothing too.
void BM_ReadAgain(benchmark::State& state) {
  const CountReaders countReaders(state);
  const auto screen = clearedTerminal();
  auto engine = warmEngine();
  const bool otherwise = state.range(0) == 1;
  // The line's band, or the whole frame (a whole page whose text gave no line).
  const int64_t top = state.range(1) == 1 ? 0 : 44, bottom = state.range(1) == 1 ? screen->height() : 68;
  std::vector<OCRLine> found;
  for (auto _ : state) {
    found = otherwise ? engine->recognizeRowsOtherwise(*screen, top, bottom) : engine->recognizeRows(*screen, top, bottom);
    benchmark::DoNotOptimize(found);
  }
  state.counters["linesFound"] = static_cast<double>(found.size());
}

// Answers at once with the lines a screen was drawn with, so that what is measured is the
// changed-region reader's own work.
class DrawnLines final : public OCREngine {
 public:
  explicit DrawnLines(std::vector<OCRLine> lines) : lines_(std::move(lines)) {}
  std::vector<OCRLine> recognizeText(const PixelImage&) override { return lines_; }

 private:
  std::vector<OCRLine> lines_;
};

// The reader's own work on a full-HD frame read in full whose every line was read (argument 0:
// a dense page) or whose ink gave no line at all (1: the other reading finds none either), which
// includes looking over the frame for ink no line covers and keeping the frame's pixels.
void BM_InkLookedOver(benchmark::State& state) {
  const CountReaders countReaders(state);
  const auto lines = testing::documentLines(0, 40);
  const auto screen = testing::renderTextScreen(lines);
  std::vector<OCRLine> drawn;
  if (state.range(0) == 0) {
    for (size_t i = 0; i < lines.size(); ++i) drawn.emplace_back(lines[i], 0.95f, screen.lineBoxes[i]);
  }
  auto engine = std::make_shared<DrawnLines>(drawn);
  std::vector<OCRLine> found;
  for (auto _ : state) {
    ChangedRegionOCREngine changed(engine);
    found = changed.recognizeFrame(*screen.image, kDisplay);
    benchmark::DoNotOptimize(found);
  }
}

// What the first frame of a full-HD screen costs that shows a picture of fine ink (a dense 1-bit
// automaton, 800 x 600) below a window of text: read under the default work bound (argument 0), or
// under a bound of an hour's work (1), as before there was one, when the capture cycle stayed on it
// for minutes. Real time per frame; linesFound says the text was read in both.
void BM_PictureOfFineInk(benchmark::State& state) {
  const CountReaders countReaders(state);
  testing::TextScreenLayout layout;
  layout.height = 360;
  const auto text = testing::renderTextScreen(testing::documentLines(0, 12), layout);
  const auto picture = testing::denseInkPicture(800, 600);
  const auto screen = testing::composedScreen({{text.image.get(), 0, 0}, {picture.get(), 200, 440}});
  TesseractOCREngine::Options options;
  if (state.range(0) == 1) options.leastWorkBound = std::chrono::hours(1);
  auto engine = std::make_shared<TesseractOCREngine>(options);
  engine->warmUp();
  std::vector<OCRLine> found;
  for (auto _ : state) {
    ChangedRegionOCREngine changed(engine);
    found = changed.recognizeFrame(*screen, kDisplay);
    benchmark::DoNotOptimize(found);
  }
  state.counters["linesFound"] = static_cast<double>(found.size());
}

// Both variants of a frame sequence, each run once per repetition.
void readInFullOrByBands(benchmark::internal::Benchmark* b) {
  b->ArgName("changedOnly")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_TypingSequence)->Apply(readInFullOrByBands)->Repetitions(5);
BENCHMARK(BM_TypingBesideAScrollBar)->Apply(readInFullOrByBands)->Repetitions(3);
BENCHMARK(BM_ThumbMovingBesideText)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_ScrollingSequence)->Apply(readInFullOrByBands)->Repetitions(3);
BENCHMARK(BM_DenseFrameTheme)
    ->ArgName("dark")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_ChangedShare)
    ->ArgNames({"changedOnly", "sharePct"})
    ->ArgsProduct({{0, 1}, {10, 25, 50, 75, 100}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ReadAgain)
    ->ArgNames({"otherwise", "wholeFrame"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_PictureOfFineInk)->ArgName("unbounded")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InkLookedOver)->ArgName("nothingRead")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcurrentRecognisers)
    ->Threads(1)
    ->Threads(4)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
