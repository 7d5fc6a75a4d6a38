// Video chunk goals at 1920×1080 for screen content (windows of text on a desktop):
//   - encoding a written frame costs at most 40 ms of CPU (BM_EncodeChangedFullHDFrame);
//   - a display-hour at the 2 s cadence, where the screen changes every third capture and the
//     repeats are de-duplicated, stays within 60 MB (BM_FullHDChunkAtCaptureCadence, counter
//     MBPerDisplayHour; BytesPerWrittenFrame and BytesPerCapture show where it comes from).
//   - real screens of 14 px text at 1920×1080, 30 frames 2 s apart with the 10 s key-frame rule:
//     typing (one line added per frame) at most 60 kB per frame (BM_TypingSequenceFullHD),
//     scrolling (the page moves two lines per frame) at most 90 kB (BM_ScrollingSequenceFullHD);
//     counters BytesPerFrame, AverageQP (from the chunk's close line), CPUmsPerWrittenFrame, and
//     the text recogniser's character error rate on the last frame as captured (CERSource) and
//     as decoded from the chunk (CERDecoded), which stays within 0.02 of it.
// All run the production writer with the FFmpeg encoder and no database.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kWidth = 1920, kHeight = 1080;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 1'700'000'000'000'000'000;

class NullSink final : public VideoChunkSink {
 public:
  void persist(const VideoChunk&) override {}
};

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

void fill(std::vector<uint8_t>& bytes, int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t grey) {
  for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + h, kHeight); ++y) {
    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + w, kWidth); ++x) {
      uint8_t* p = &bytes[static_cast<size_t>((y * kWidth + x) * 4)];
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
}

// A desktop with two text windows; `lines` of the editor window are typed so far, so consecutive
// screens differ the way a user's typing makes them differ.
std::shared_ptr<const PixelImage> desktop(int lines) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth * kHeight * 4), 255);
  fill(bytes, 0, 0, kWidth, kHeight, 90);
  uint32_t random = 12345;
  const int64_t glyph = 12;
  const auto window = [&](int64_t wx, int64_t wy, int64_t ww, int64_t wh, int maxLines) {
    fill(bytes, wx, wy, ww, wh, 250);
    fill(bytes, wx, wy, ww, 24, 220);
    int line = 0;
    for (int64_t y = wy + 36; y + glyph < wy + wh && line < maxLines; y += glyph * 2, ++line) {
      for (int64_t x = wx + 10; x + glyph < wx + ww - 10; x += glyph * 2 / 3 + 1) {
        const uint32_t code = nextRandom(random);
        if (code % 7 == 0) continue;  // a space
        if (code & 1) fill(bytes, x, y, 2, glyph, 20);
        if (code & 2) fill(bytes, x + glyph / 2, y, 2, glyph, 20);
        if (code & 4) fill(bytes, x, y, glyph / 2 + 2, 2, 20);
        if (code & 8) fill(bytes, x, y + glyph / 2, glyph / 2 + 2, 2, 20);
        if (code & 16) fill(bytes, x, y + glyph - 2, glyph / 2 + 2, 2, 20);
      }
    }
  };
  window(60, 60, 880, 940, 1000);
  window(980, 100, 880, 900, lines);
  return PixelImage::make(kWidth, kHeight, static_cast<size_t>(kWidth * 4), std::move(bytes));
}

fs::path scratchFolder() {
  const fs::path folder = fs::temp_directory_path() / ("orlume-video-benchmark-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

int64_t bytesIn(const fs::path& folder) {
  int64_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) total += static_cast<int64_t>(entry.file_size(ec));
  return total;
}

void BM_EncodeChangedFullHDFrame(benchmark::State& state) {
  const fs::path folder = scratchFolder();
  std::vector<std::shared_ptr<const PixelImage>> screens;
  for (int i = 0; i < 8; ++i) screens.push_back(desktop(10 + i * 3));
  HEVCChunkWriter writer(folder, "video", std::make_shared<NullSink>());
  int64_t frame = 0;
  for (auto _ : state) {
    writer.append({screens[static_cast<size_t>(frame % 8)]}, 1, {kStart + frame * 2 * kSecond, frame + 1, 0, 1});
    ++frame;
  }
  writer.finalize();
  state.counters["BytesPerWrittenFrame"] = static_cast<double>(bytesIn(folder)) / static_cast<double>(frame);
  fs::remove_all(folder);
}
BENCHMARK(BM_EncodeChangedFullHDFrame)->Unit(benchmark::kMillisecond)->Iterations(60)->MeasureProcessCPUTime();

// One 300 s chunk at the 2 s cadence: 150 captures, a change every third one.
void BM_FullHDChunkAtCaptureCadence(benchmark::State& state) {
  std::vector<std::shared_ptr<const PixelImage>> screens;
  for (int i = 0; i < 50; ++i) screens.push_back(desktop(i));
  int64_t bytes = 0;
  int64_t captures = 0;
  for (auto _ : state) {
    const fs::path folder = scratchFolder();
    HEVCChunkWriter writer(folder, "video", std::make_shared<NullSink>());
    for (int64_t i = 0; i < 150; ++i) {
      writer.append({screens[static_cast<size_t>(i / 3)]}, 1, {kStart + i * 2 * kSecond, i + 1, 0, 1});
    }
    writer.finalize();
    bytes += bytesIn(folder);
    captures += 150;
    fs::remove_all(folder);
  }
  const double perCapture = static_cast<double>(bytes) / static_cast<double>(captures);
  state.counters["BytesPerCapture"] = perCapture;
  state.counters["BytesPerWrittenFrame"] = perCapture * 3;
  state.counters["MBPerDisplayHour"] = perCapture * 1800 / 1'000'000;
}
BENCHMARK(BM_FullHDChunkAtCaptureCadence)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

int64_t processCpuNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

// Lines of ordinary prose and figures, different on every line, the same on every run.
std::vector<std::string> documentLines(int count) {
  static const std::vector<std::string> words = {
      "the",     "meeting", "budget",  "review",   "moved",    "to",      "Thursday", "at",      "14:30",   "invoice",
      "total",   "1,299.00", "EUR",    "please",   "send",     "updated", "report",   "for",     "project", "Orion",
      "server",  "restart", "failed",  "with",     "error",    "code",    "0x80004005", "build", "succeeded", "in",
      "42.7",    "seconds", "customer", "account", "balance",  "quarter", "planning", "notes",   "from",    "Maria",
      "kitchen", "room",    "4B",      "second",   "floor",    "vendor",  "contract", "renewal", "deadline", "Friday"};
  uint32_t random = 2024;
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i + 1) + ".";
    const size_t length = 8 + nextRandom(random) % 7;
    for (size_t w = 0; w < length; ++w) line += " " + words[nextRandom(random) % words.size()];
    lines.push_back(std::move(line));
  }
  return lines;
}

struct Sequence {
  std::vector<std::shared_ptr<const PixelImage>> screens;
  std::vector<std::string> lastScreenLines;
};

// What one 30-frame sequence cost and how legible its last frame stays. De-duplication is off so
// that every frame is encoded: a typed line is too small a change to be kept otherwise.
void runSequence(benchmark::State& state, const Sequence& sequence) {
  constexpr int64_t kSpacing = 2 * kSecond;
  const int64_t frames = static_cast<int64_t>(sequence.screens.size());
  int64_t bytes = 0, cpuNanos = 0, runs = 0;
  double quantizer = 0;
  const fs::path folder = scratchFolder();
  for (auto _ : state) {
    fs::remove_all(folder);  // the last run's movie stays for the legibility check
    std::string closeLine;
    HEVCChunkWriter writer(folder, "video", std::make_shared<NullSink>(), HEVCChunkWriter::defaultMaxChunkNanos,
                           VideoCompressionConfig::defaultConfig(), -1, nullptr, nullptr,
                           CaptureClock::wallclockNanosNow, [&](std::string_view line) {
                             if (line.find("\u23f9") != std::string_view::npos) closeLine = line;
                           });
    const int64_t cpuBefore = processCpuNanos();
    for (int64_t i = 0; i < frames; ++i) {
      writer.append({sequence.screens[static_cast<size_t>(i)]}, 1, {kStart + i * kSpacing, i + 1, 0, 1});
    }
    writer.finalize();
    cpuNanos += processCpuNanos() - cpuBefore;
    bytes += bytesIn(folder);
    const size_t qp = closeLine.find("avg QP ");
    if (qp != std::string::npos) quantizer += std::strtod(closeLine.c_str() + qp + 7, nullptr);
    ++runs;
  }
  const fs::path movie = folder / ("screen-1-" + std::to_string(kStart) + ".mov");
  state.counters["BytesPerFrame"] = static_cast<double>(bytes) / static_cast<double>(runs * frames);
  state.counters["AverageQP"] = quantizer / static_cast<double>(runs);
  state.counters["CPUmsPerWrittenFrame"] = static_cast<double>(cpuNanos) / 1e6 / static_cast<double>(runs * frames);

  // Legibility: the recogniser on the last frame as captured and as the chunk gives it back.
  TesseractOCREngine recogniser;
  const auto decoded = FFmpegMovieReader::frameAt(movie, (frames - 1) * kSpacing);
  state.counters["CERSource"] =
      testing::characterErrorRate(sequence.lastScreenLines, recogniser.recognizeText(*sequence.screens.back()));
  state.counters["CERDecoded"] =
      decoded ? testing::characterErrorRate(sequence.lastScreenLines, recogniser.recognizeText(*decoded)) : 1.0;
  fs::remove_all(folder);
}

constexpr int kSequenceFrames = 30;

// A text editor filling up: 12 lines at first, one more on every frame, 41 at the end.
void BM_TypingSequenceFullHD(benchmark::State& state) {
  const std::vector<std::string> lines = documentLines(12 + kSequenceFrames - 1);
  Sequence sequence;
  for (int i = 0; i < kSequenceFrames; ++i) {
    sequence.lastScreenLines.assign(lines.begin(), lines.begin() + 12 + i);
    sequence.screens.push_back(testing::renderTextScreen(sequence.lastScreenLines).image);
  }
  runSequence(state, sequence);
}
BENCHMARK(BM_TypingSequenceFullHD)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reading down a long page: 41 lines in view, two lines further on every frame.
void BM_ScrollingSequenceFullHD(benchmark::State& state) {
  constexpr int kVisible = 41, kStep = 2;
  const std::vector<std::string> lines = documentLines(kVisible + kStep * (kSequenceFrames - 1));
  Sequence sequence;
  for (int i = 0; i < kSequenceFrames; ++i) {
    const auto first = lines.begin() + kStep * i;
    sequence.lastScreenLines.assign(first, first + kVisible);
    sequence.screens.push_back(testing::renderTextScreen(sequence.lastScreenLines).image);
  }
  runSequence(state, sequence);
}
BENCHMARK(BM_ScrollingSequenceFullHD)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
