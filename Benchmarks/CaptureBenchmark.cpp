// Capture-path speed goals: the perceptual hash of a full-HD frame (goal: at most 3 ms, it runs
// for every probe and every retained frame) and a card-number scan of a 4 kB screen text.
#include <benchmark/benchmark.h>

#include "OrlumeCore/Capture/PerceptualHash.hpp"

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

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
