// Job-queue throughput on an encrypted database.
//   BM_JobCycle/N     N threads, each enqueueing a job and then ticking its own worker (claim,
//                     no-op handler, completion), over one writer pool: jobs per second.
//   BM_ClaimBacklog/N one claim and completion with N pending jobs waiting behind it.
// Run: build/bin/JobQueueBenchmark
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

class NoopHandler final : public JobHandler {
 public:
  void handle(const Job&) override {}
};

struct BenchStore {
  fs::path folder;
  std::shared_ptr<DatabasePool> db;
  explicit BenchStore(const std::string& name) {
    folder = fs::temp_directory_path() / ("orlume-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    db = OrlumeStore::openWriter(folder / "orlume.sqlite", SymmetricKey(keyBytes));
  }
  ~BenchStore() {
    db.reset();
    fs::remove_all(folder);
  }
};

void BM_JobCycle(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  BenchStore store("jobs");
  constexpr int kJobsPerThread = 500;
  std::atomic<int64_t> key{0};
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        auto queue = std::make_shared<JobQueue>(store.db);
        JobWorker worker(queue, "noop", {{"noop", std::make_shared<NoopHandler>()}});
        for (int i = 0; i < kJobsPerThread; ++i) {
          queue->enqueue("noop", "1", 0, 5, "noop:" + std::to_string(key++));
          worker.tick();
        }
      });
    }
    for (auto& worker : workers) worker.join();
  }
  state.SetItemsProcessed(state.iterations() * threads * kJobsPerThread);
}
BENCHMARK(BM_JobCycle)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_ClaimBacklog(benchmark::State& state) {
  BenchStore store("backlog");
  auto queue = std::make_shared<JobQueue>(store.db);
  for (int64_t i = 0; i < state.range(0); ++i) queue->enqueue("noop", "1", 0, 5, std::nullopt);
  JobWorker worker(queue, "noop", {{"noop", std::make_shared<NoopHandler>()}});
  for (auto _ : state) {
    queue->enqueue("noop", "1", 0, 5, std::nullopt);
    worker.tick();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClaimBacklog)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
