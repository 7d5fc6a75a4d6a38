// Search latency over a store of realistic size: 1,000,000 screen-text rows and 200,000
// transcript rows (encrypted, full-text indexed), and 200,000 text embeddings of 512 floats.
//   BM_KeywordTwoWords     two typed words (all of them must match), top 20; p50/p95
//   BM_KeywordFrequentWord the most frequent word of the vocabulary, top 20; p50/p95
//   BM_Keyword*/cache      0: SQLite's default page cache of 2 MB; 1: the one every store
//                          connection gets (OrlumeStore::pageCacheKibibytes)
//   BM_SemanticTop12       nearest 12 of 200,000 vectors (every reading connection's page cache
//                          sized to hold them, and holding them); p50/p95
//   BM_Keyword*/merged     the two keyword searches again once the full-text indexes were merged
//                          into one segment each, as the daemon's idle merging leaves them
// Each reports wall-clock and processor-time percentiles of single searches: the searching
// thread's own (cpu_) and the whole program's, the threads a search spreads over included (proc_).
// The store is built once (several minutes) in the temporary folder and removed at exit.
// Run: build/bin/SearchBenchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <latch>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/FullTextQuery.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Storage/FullTextIndexMerger.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr int64_t kScreenRows = 1'000'000;
constexpr int64_t kTranscriptRows = 200'000;
constexpr int64_t kVectors = 200'000;
constexpr int kDimensions = 512;
// Enough decrypted pages for every vector chunk (about 410 MB of floats) and the indexes.
constexpr int64_t kVectorCacheKibibytes = 700'000;
// SQLite's own default.
constexpr int64_t kDefaultCacheKibibytes = 2'000;

using bench::benchKey;

// Word 0 is in about one screen line of fifteen.
constexpr double kWordSkew = 0.0025;

std::vector<float> randomUnitVector(std::mt19937_64& rng) {
  std::normal_distribution<float> normal;
  std::vector<float> vector(kDimensions);
  double sum = 0;
  for (float& value : vector) {
    value = normal(rng);
    sum += static_cast<double>(value) * value;
  }
  const auto length = static_cast<float>(std::sqrt(sum));
  for (float& value : vector) value /= length;
  return vector;
}

class QueryVector final : public EmbeddingEngine {
 public:
  QueryVector() {
    std::mt19937_64 rng(99);
    vector_ = randomUnitVector(rng);
  }
  std::string name() const override { return "bench-d512"; }
  int dimensions() const override { return kDimensions; }
  std::vector<float> embed(std::string_view) const override { return vector_; }

 private:
  std::vector<float> vector_;
};

// The one store every benchmark reads, built on first use.
class BenchStore {
 public:
  static BenchStore& shared() {
    static BenchStore store;
    return store;
  }
  ~BenchStore() {
    readers_.clear();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A reader with SQLite's default cache, the store's own, or one that holds the vectors.
  enum class Cache { sqliteDefault, store, vectors };
  std::shared_ptr<DatabaseReader> reader(Cache cache) const { return readers_[static_cast<size_t>(cache)]; }

  // Merges each full-text index into a single segment, once, as the daemon does at idle.
  void mergeIndexes() {
    if (merged_) return;
    auto db = OrlumeStore::openWriter(folder_ / "orlume.sqlite", benchKey());
    FullTextIndexMerger(db).run(std::numeric_limits<int64_t>::max());
    merged_ = true;
  }
  bench::SkewedVocabulary& vocabulary() { return vocabulary_; }

 private:
  BenchStore() : folder_(fs::temp_directory_path() / ("orlume-search-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path url = folder_ / "orlume.sqlite";
    {
      auto db = OrlumeStore::openWriter(url, benchKey());
      fill(db);
    }
    for (const int64_t kibibytes : {kDefaultCacheKibibytes, OrlumeStore::pageCacheKibibytes}) {
      readers_.push_back(OrlumeStore::openReader(url, benchKey()));
      readers_.back()->read(
          [&](DatabaseConnection& c) { c.executeScript("PRAGMA cache_size = -" + std::to_string(kibibytes)); });
    }
    readers_.push_back(OrlumeStore::openReader(url, benchKey()));
    holdVectorsOnEveryConnection(*readers_.back());
  }

  // A vector search reads its table's partitions at once, on as many connections, and any
  // connection may get any partition: each of the reader's connections gets the cache and reads
  // every vector once, by holding as many reads at once as it has connections.
  static void holdVectorsOnEveryConnection(DatabaseReader& reader) {
    constexpr auto connections = static_cast<std::ptrdiff_t>(DatabasePool::defaultMaxReaders);
    const std::vector<uint8_t> query = VectorMath::blob(QueryVector().embed(""));
    std::latch allHeld(connections);
    std::vector<std::jthread> holders;
    for (std::ptrdiff_t i = 0; i < connections; ++i) {
      holders.emplace_back([&] {
        reader.read([&](DatabaseConnection& c) {
          allHeld.arrive_and_wait();
          c.executeScript("PRAGMA cache_size = -" + std::to_string(kVectorCacheKibibytes));
          c.scalar<int64_t>("SELECT rowid FROM vec_ocr WHERE embedding MATCH ? AND k = 1", query);
        });
      });
    }
  }

  void fill(const std::shared_ptr<DatabasePool>& pool) {
    DatabaseWriter& db = *pool;
    constexpr int64_t kBatch = 10'000;
    const int64_t start = 1'700'000'000'000'000'000;
    for (int64_t done = 0; done < kScreenRows; done += kBatch) {
      db.write([&](DatabaseConnection& c) {
        Statement moment = c.prepare(
            "INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, window_title, "
            "boot_session) VALUES (?, ?, ?, 0, 'org.mozilla.firefox', 'Inbox', 1)");
        Statement ocr = c.prepare(
            "INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
            "app_bundle_id, window_title) VALUES (?, ?, ?, ?, 0, ?, 'org.mozilla.firefox', 'Inbox')");
        for (int64_t i = done; i < done + kBatch; ++i) {
          const int64_t id = start + i * 2'000'000'000;
          moment.reset();
          moment.bindAll(id, id, id);
          moment.run();
          ocr.reset();
          ocr.bindAll(id, id, id, id, vocabulary_.line(30));
          ocr.run();
        }
      });
    }
    for (int64_t done = 0; done < kTranscriptRows; done += kBatch) {
      db.write([&](DatabaseConnection& c) {
        c.execute("INSERT OR IGNORE INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) "
                  "VALUES (1, 'system', 0, 1, 0)");
        Statement line = c.prepare(
            "INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
            "source) VALUES (?, 1, ?, ?, 0, ?, 'system')");
        for (int64_t i = done; i < done + kBatch; ++i) {
          const int64_t id = start + i * 3'000'000'000 + 1;
          line.reset();
          line.bindAll(id, id, id, vocabulary_.line(15));
          line.run();
        }
      });
    }
    // The vector tables as the product makes them (their chunk size decides how a search reads them).
    EmbeddingStore(pool).prepare(QueryVector());
    std::mt19937_64 rng(5);
    for (int64_t done = 0; done < kVectors; done += kBatch) {
      db.write([&](DatabaseConnection& c) {
        for (int64_t i = done; i < done + kBatch; ++i) {
          EmbeddingStore::insert(EmbeddingStore::Source::ocr, start + i * 2'000'000'000,
                                 VectorMath::blob(randomUnitVector(rng)), c);
        }
      });
    }
  }

  fs::path folder_;
  bench::SkewedVocabulary vocabulary_{kWordSkew};
  std::vector<std::shared_ptr<DatabaseReader>> readers_;
  bool merged_ = false;
};

double cpuMs(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The thread's own processor time, which other programs on a busy machine disturb less than
// the time on the wall.
double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }
// All threads' processor time: what a search costs the machine when it runs parts at once.
double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }

void reportPercentiles(benchmark::State& state, const std::string& prefix, std::vector<double> latenciesMs) {
  std::sort(latenciesMs.begin(), latenciesMs.end());
  const auto percentile = [&](double p) {
    return latenciesMs.empty() ? 0.0
                               : latenciesMs[std::min(latenciesMs.size() - 1, static_cast<size_t>(p * latenciesMs.size()))];
  };
  state.counters[prefix + "p50_ms"] = percentile(0.50);
  state.counters[prefix + "p95_ms"] = percentile(0.95);
}

template <class MakeQuery>
void timeSearches(benchmark::State& state, const SearchService& service, MakeQuery makeQuery) {
  // One untimed search first, so that the page cache holds what the timed ones read.
  service.search(makeQuery());
  std::vector<double> latenciesMs;
  std::vector<double> threadMs;
  std::vector<double> processMs;
  int64_t hits = 0;
  for (auto _ : state) {
    const SearchQuery query = makeQuery();
    const auto start = std::chrono::steady_clock::now();
    const double threadStart = threadCpuMs();
    const double processStart = processCpuMs();
    const std::vector<SearchHit> found = service.search(query);
    threadMs.push_back(threadCpuMs() - threadStart);
    processMs.push_back(processCpuMs() - processStart);
    latenciesMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    hits += static_cast<int64_t>(found.size());
  }
  reportPercentiles(state, "cpu_", std::move(threadMs));
  reportPercentiles(state, "proc_", std::move(processMs));
  state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  reportPercentiles(state, "", std::move(latenciesMs));
}

// state.range(0): 1 once the full-text indexes are merged; state.range(1): the page cache.
std::shared_ptr<DatabaseReader> prepare(benchmark::State& state, BenchStore& store) {
  if (state.range(0) == 1) store.mergeIndexes();
  return store.reader(state.range(1) == 1 ? BenchStore::Cache::store : BenchStore::Cache::sqliteDefault);
}

void BM_KeywordTwoWords(benchmark::State& state) {
  BenchStore& store = BenchStore::shared();
  const SearchService service(prepare(state, store), nullptr);
  bench::SkewedVocabulary& words = store.vocabulary();
  timeSearches(state, service, [&] {
    const std::string typed = words.word(words.pick()) + " " + words.word(words.pick());
    return SearchQuery{.text = FullTextQuery::quotedTerms(typed), .mode = SearchMode::keyword, .limit = 20};
  });
}

void BM_KeywordFrequentWord(benchmark::State& state) {
  BenchStore& store = BenchStore::shared();
  const std::shared_ptr<DatabaseReader> reader = prepare(state, store);
  const SearchService service(reader, nullptr);
  const std::string query = FullTextQuery::quotedTerms(store.vocabulary().word(0));
  const int64_t rowsWithWord = reader->read([&](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", query).value_or(0);
  });
  state.counters["screen_rows_with_word"] = static_cast<double>(rowsWithWord);
  timeSearches(state, service, [&] { return SearchQuery{.text = query, .mode = SearchMode::keyword, .limit = 20}; });
}

void BM_SemanticTop12(benchmark::State& state) {
  BenchStore& store = BenchStore::shared();
  const SearchService service(store.reader(BenchStore::Cache::vectors), std::make_shared<QueryVector>());
  timeSearches(state, service, [] { return SearchQuery{.text = "q", .mode = SearchMode::semantic, .limit = 12}; });
}
// In this order: the keyword searches on the indexes as built row by row, the vector search,
// then the keyword searches again on the merged indexes.
BENCHMARK(BM_KeywordTwoWords)->ArgNames({"merged", "cache"})->Args({0, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_KeywordFrequentWord)->ArgNames({"merged", "cache"})->Args({0, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_SemanticTop12)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_KeywordTwoWords)->ArgNames({"merged", "cache"})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_KeywordFrequentWord)->ArgNames({"merged", "cache"})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
