// The frame store's cost and footprint: downscaling one extracted frame for the thumbnail cache
// (full HD, 4K and 5K screens) and the cache's bytes once a day's worth of 4K thumbnails has
// passed through it, against its 128 MiB budget. Runs the store's real cache with an extractor
// that hands out ready frames and an executor that runs work at once.
#include <benchmark/benchmark.h>

#include "orlume/AppCore/FrameStore.hpp"

namespace orlume {
namespace {

class InlineExecutor final : public app::AppExecutor {
 public:
  void inBackground(std::function<void()> work) override { work(); }
  void onMain(std::function<void()> work) override { work(); }
  void onMainAfter(int64_t, std::function<void()> work) override { work(); }
};

class ReadyExtractor final : public FrameExtractor {
 public:
  ReadyExtractor(int64_t width, int64_t height) : frame_(PixelImage::filled(width, height, 40, 80, 120)) {}
  std::shared_ptr<const PixelImage> extract(const FrameLocator&) override { return frame_; }

 private:
  std::shared_ptr<const PixelImage> frame_;
};

void BM_DownscaleForTheCache(benchmark::State& state) {
  const auto frame = PixelImage::filled(state.range(0), state.range(1), 40, 80, 120);
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::FrameStore::downscaled(frame, app::FrameStore::Options{}.longestSide));
  }
  state.counters["source_MB"] = static_cast<double>(frame->byteSize()) / 1e6;
}
BENCHMARK(BM_DownscaleForTheCache)->Args({1920, 1080})->Args({3840, 2160})->Args({5120, 2880})->Unit(benchmark::kMillisecond);

void BM_CacheFootprintAfterADayOf4KThumbnails(benchmark::State& state) {
  const int64_t lookUps = state.range(0);
  size_t bytes = 0;
  size_t count = 0;
  for (auto _ : state) {
    app::FrameStore store(std::make_shared<ReadyExtractor>(3840, 2160), std::make_shared<InlineExecutor>());
    for (int64_t i = 0; i < lookUps; ++i) store.image(FrameLocator(1, i).encoded(), [](auto) {});
    bytes = store.cachedBytes();
    count = store.cachedCount();
  }
  state.counters["cached_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["cached_frames"] = static_cast<double>(count);
  state.counters["budget_MiB"] = static_cast<double>(app::FrameStore::Options{}.budgetBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CacheFootprintAfterADayOf4KThumbnails)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
