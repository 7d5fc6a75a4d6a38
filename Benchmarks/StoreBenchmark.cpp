// Encrypted-store throughput and keyword-search latency.
//   BM_BatchedMomentInsert    moments with their OCR rows, 1,000 of each per transaction
//   BM_KeywordQuery/N         one keyword search of two typed words (top 20) over N OCR rows; p50/p95
// Run: build/bin/StoreBenchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Search/FullTextQuery.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("orlume-bench-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

using bench::benchKey;

// Lines of 30 words from a skewed vocabulary, made up front so that the timed loops measure the
// store, not the text maker.
class TextMaker {
 public:
  TextMaker() {
    for (int i = 0; i < 8192; ++i) lines_.push_back(vocabulary_.line(30));
  }
  const std::string& nextLine() { return lines_[next_++ % lines_.size()]; }
  const std::string& word(size_t index) const { return vocabulary_.word(index); }
  size_t pick() { return vocabulary_.pick(); }

 private:
  bench::SkewedVocabulary vocabulary_{0.0008};
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

void insertBatch(DatabaseWriter& db, TextMaker& text, int64_t& nextId, int count) {
  db.write([&](DatabaseConnection& c) {
    Statement ocr = c.prepare(
        "INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
        "app_bundle_id, window_title) VALUES (?,?,?,?,?,?,?,?)");
    for (int i = 0; i < count; ++i) {
      const int64_t id = nextId;
      nextId += 2;
      Moment(CaptureInstant{id, id, 0, 1}, "org.mozilla.firefox", "Firefox", "Inbox", std::nullopt, std::nullopt)
          .insert(c);
      ocr.reset();
      ocr.bindAll(id + 1, id, id + 1, id + 1, int64_t{0}, text.nextLine(), "org.mozilla.firefox", "Inbox");
      ocr.run();
    }
  });
}

void BM_BatchedMomentInsert(benchmark::State& state) {
  const fs::path folder = freshFolder("insert");
  auto db = OrlumeStore::openWriter(folder / "orlume.sqlite", benchKey());
  TextMaker text;
  int64_t nextId = 1'000'000;
  constexpr int kBatch = 1000;
  for (auto _ : state) insertBatch(*db, text, nextId, kBatch);
  // Two rows (a moment and its OCR row) per captured frame.
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
  db.reset();
  fs::remove_all(folder);
}
BENCHMARK(BM_BatchedMomentInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_KeywordQuery(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const fs::path folder = freshFolder("query-" + std::to_string(rows));
  auto db = OrlumeStore::openWriter(folder / "orlume.sqlite", benchKey());
  TextMaker text;
  int64_t nextId = 1'000'000;
  for (int64_t done = 0; done < rows; done += 5000) insertBatch(*db, text, nextId, 5000);
  auto reader = OrlumeStore::openReader(folder / "orlume.sqlite", benchKey());

  // The keyword search the product runs: typed words quoted as terms, screen text, transcripts
  // and summaries ranked together, snippets made for the hits kept.
  const SearchService service(reader, nullptr);
  std::vector<double> latenciesMs;
  for (auto _ : state) {
    const std::string typed = text.word(text.pick()) + " " + text.word(text.pick());
    const SearchQuery query{.text = FullTextQuery::quotedTerms(typed), .mode = SearchMode::keyword, .limit = 20};
    const auto start = std::chrono::steady_clock::now();
    const auto hits = service.search(query).size();
    benchmark::DoNotOptimize(hits);
    latenciesMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(latenciesMs.begin(), latenciesMs.end());
  auto percentile = [&](double p) {
    return latenciesMs.empty() ? 0.0 : latenciesMs[std::min(latenciesMs.size() - 1, static_cast<size_t>(p * latenciesMs.size()))];
  };
  state.counters["p50_ms"] = percentile(0.50);
  state.counters["p95_ms"] = percentile(0.95);
  reader.reset();
  db.reset();
  fs::remove_all(folder);
}
BENCHMARK(BM_KeywordQuery)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
