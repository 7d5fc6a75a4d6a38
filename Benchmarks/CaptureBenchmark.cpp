// Capture-path speed goals: the perceptual hash of a full-HD frame (goal: at most 3 ms, it runs
// for every probe and every retained frame) and a card-number scan of a 4 kB screen text.
#include <benchmark/benchmark.h>

#include <string>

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
