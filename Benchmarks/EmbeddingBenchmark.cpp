// Text embeddings with the WordNet lexical-semantic engine. The goals: 2,000 screen-text rows of
// 200 characters embedded per second on one core, and a backlog of 100,000 rows embedded and
// stored in under 2 minutes on 4 cores.
//   BM_EmbedScreenText     the engine alone over 20,000 distinct rows on one thread (the first
//                          iteration starts with an empty word cache).
//   BM_WriteVectors        only the vector writes, one transaction per row, on an encrypted
//                          database: what sqlite-vec's chunk size costs.
//   BM_EmbedBacklog        the whole road on an encrypted database (rows, workers): sweeps of
//                          500 rows per source enqueue jobs, the workers on threads of their own
//                          claim them, read each row, embed it and write its vector, until none
//                          is left. The goal is the 100,000 rows on 4 workers.
// Run: build/bin/EmbeddingBenchmark
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"
#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TextRows.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr size_t kRowLength = 200;

// Screen-like text: menus, mail, meetings, reports, code, numbers; each row a different mix with
// a number of its own, cut to 200 characters.
std::vector<std::string> screenTexts(int rows) {
  const std::array<const char*, 16> pieces{
      "Inbox (12) Drafts Sent Archive ",
      "From: Nora Whitfield about the quarterly budget review ",
      "Can you send me the slides before Friday? ",
      "Meeting notes: hiring plan, office move and the marketing campaign ",
      "https://docs.example.com/d/1x2y3z/edit?usp=sharing ",
      "QUARTERLY REPORT REVENUE grew while expenses fell ",
      "Flights from Lisbon to New York, hotel booking confirmed ",
      "- [ ] fix the login bug on staging before the release ",
      "The bank statement is ready to download. ",
      "File Edit View History Bookmarks Tools Window Help ",
      "Follow up with the vendor about the unpaid invoice ",
      "commented on your pull request: please rename this variable ",
      "weather: light rain in the afternoon, windy evening ",
      "recipe: bake the bread for forty minutes at high heat ",
      "the patient reported a headache and mild fever ",
      "CPU 37% Memory 5.2 GB Disk 71% Network 1.2 MB/s ",
  };
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::string text = "#" + std::to_string(row * 7919 % 100003) + " ";
    for (size_t k = 0; text.size() < kRowLength; ++k) text += pieces[(row * 7 + k * 5 + row / 16) % pieces.size()];
    text.resize(kRowLength);
    texts.push_back(std::move(text));
  }
  return texts;
}

const WordNetEmbeddingEngine& sharedEngine() {
  static const std::shared_ptr<const WordNetEmbeddingEngine> engine = WordNetEmbeddingEngine::make("en");
  return *engine;
}

void BM_EmbedScreenText(benchmark::State& state) {
  constexpr int kRows = 20'000;
  const std::vector<std::string> texts = screenTexts(kRows);
  const auto engine = WordNetEmbeddingEngine::make("en");  // a cold cache on the first iteration
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(engine->embed(text));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_EmbedBacklog(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int kWorkers = static_cast<int>(state.range(1));
  const std::vector<std::string> texts = screenTexts(rows);
  const std::shared_ptr<const EmbeddingEngine> engine(&sharedEngine(), [](const EmbeddingEngine*) {});
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fs::temp_directory_path() / ("orlume-bench-embed-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = OrlumeStore::openWriter(folder / "orlume.sqlite", bench::benchKey());
    db->write([&](DatabaseConnection& c) {
      for (int row = 0; row < rows; ++row) {
        testing::insertScreenText(c, 1 + row, texts[static_cast<size_t>(row)], 1'700'000'000'000'000'000 + row);
      }
    });
    const EmbeddingStore store(db);
    store.prepare(*engine);
    auto queue = std::make_shared<JobQueue>(db);
    auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
    auto handler = std::make_shared<EmbeddingJobHandler>(engine, db, governor);
    std::vector<std::unique_ptr<JobWorker>> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.push_back(std::make_unique<JobWorker>(queue, "embedding",
                                                    std::map<std::string, std::shared_ptr<JobHandler>>{{"embedding", handler}}));
    }
    const EmbeddingEnqueuer enqueuer(store, queue, engine->name());
    state.ResumeTiming();

    int64_t ran = 0;
    while (enqueuer.sweep(500) > 0) {
      std::vector<int64_t> counts(kWorkers, 0);
      {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kWorkers; ++i) {
          threads.emplace_back([&, i] { counts[static_cast<size_t>(i)] = workers[static_cast<size_t>(i)]->drain(500); });
        }
      }
      for (const int64_t n : counts) ran += n;
    }

    state.PauseTiming();
    if (ran != rows || store.counts()[EmbeddingStore::Source::ocr] != rows) state.SkipWithError("rows left unembedded");
    workers.clear();
    handler.reset();
    queue.reset();
    db.reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// Only the vector writes: one transaction per row, as the job handler writes them.
void BM_WriteVectors(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::vector<float> vector(static_cast<size_t>(sharedEngine().dimensions()), 0.03F);
  const std::vector<uint8_t> blob = VectorMath::blob(vector);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fs::temp_directory_path() / ("orlume-bench-vec-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = OrlumeStore::openWriter(folder / "orlume.sqlite", bench::benchKey());
    EmbeddingStore(db).prepare(sharedEngine());
    state.ResumeTiming();
    for (int row = 1; row <= rows; ++row) {
      db->write([&](DatabaseConnection& c) {
        EmbeddingStore::insert(EmbeddingStore::Source::ocr, row, blob, c);
      });
    }
    state.PauseTiming();
    db.reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_WriteVectors)->Arg(2'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EmbedScreenText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EmbedBacklog)->Args({100'000, 4})->Args({10'000, 1})->Args({10'000, 4})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_MAIN();
