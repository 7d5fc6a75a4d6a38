// Capture-path speed goals: the perceptual hash of a full-HD frame (goal: at most 3 ms, it runs
// for every probe and every retained frame), the whole duplicate decision of a full-HD probe
// against the last capture, signature with content grid and both comparisons (goal: at most
// 3 ms of CPU), the look whether a window drew more than a cursor since its capture, and a
// card-number scan of a 4 kB screen text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "OrlumeCore/Capture/FrameDifference.hpp"
#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"

namespace orlume {
namespace {

std::shared_ptr<const PixelImage> fullHDFrame() {
  constexpr int64_t width = 1920, height = 1080;
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
}

void BM_PerceptualHashFullHD(benchmark::State& state) {
  const auto frame = fullHDFrame();
  for (auto _ : state) benchmark::DoNotOptimize(PerceptualHash::compute(*frame, PerceptualHash::defaultSide));
}
BENCHMARK(BM_PerceptualHashFullHD)->Unit(benchmark::kMillisecond);

// A probe that differs from the last capture in a typed word only: the comparison runs its whole
// course (the hash calls it unchanged, the grid looks at every row of cells until the word).
void BM_DuplicateDecisionFullHD(benchmark::State& state) {
  constexpr int64_t width = 1920, height = 1080;
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4), 245);
  const auto last = PixelImage::make(width, height, static_cast<size_t>(width * 4), bytes);
  for (int64_t y = 1000; y < 1014; ++y) std::fill_n(bytes.begin() + (y * width + 200) * 4, 4 * 80, uint8_t{20});
  const auto probe = PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
  const FrameSignature stored = *PerceptualHash::compute(*last, PerceptualHash::defaultSide);
  const int64_t threshold = PerceptualHash::dedupThreshold(stored.side, PerceptualHash::defaultDedupFraction);
  for (auto _ : state) {
    const auto signature = PerceptualHash::compute(*probe, PerceptualHash::defaultSide);
    benchmark::DoNotOptimize(signature->isDuplicateOf(stored, threshold, PerceptualHash::defaultColorThreshold));
  }
}
BENCHMARK(BM_DuplicateDecisionFullHD)->Unit(benchmark::kMillisecond);

// The look a window gets in the cycles after its capture, whether it drew more than a cursor:
// a full-HD screen against the kept one, with a blinking block alone (every changed stretch
// judged, the common case) and with every pixel changed (the whole screen one stretch, the
// worst).
void BM_DrawnBeyondCursorsFullHD(benchmark::State& state) {
  constexpr int64_t width = 1920, height = 1080;
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4), 245);
  const auto kept = PixelImage::make(width, height, static_cast<size_t>(width * 4), bytes);
  if (state.range(0) == 0) {
    for (int64_t y = 600; y < 617; ++y) std::fill_n(bytes.begin() + (y * width + 900) * 4, 4 * 9, uint8_t{20});
  } else {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  }
  const auto seen = PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
  for (auto _ : state) benchmark::DoNotOptimize(FrameDifference::beyondTextCursors(*kept, *seen));
}
BENCHMARK(BM_DrawnBeyondCursorsFullHD)->Arg(0)->Arg(1)->ArgName("wholeScreen")->Unit(benchmark::kMillisecond);

// About 4 kB of screen text: prose, order and phone numbers, dates, and two card numbers.
std::string screenText() {
  const std::string paragraph =
      "Order 1234-5678 shipped on 03/04/2024. Call +1 415 555 0100 for help. Invoice total 1,299.00 USD; "
      "reference O0l1 2233 4455. Meeting notes: review the Q3 roadmap, hiring plan and budget lines. ";
  std::string text;
  while (text.size() < 4096 - 64) text += paragraph;
  text += "Visa 4111 1111 1111 1111 exp 12/27 cvv 123 / 5555-5555-5555-4444";
  return text;
}

void BM_CardScan4kB(benchmark::State& state) {
  const std::string text = screenText();
  for (auto _ : state) benchmark::DoNotOptimize(SensitiveContentDetector::redactPANs(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CardScan4kB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
