// Whole rebuilds of the derived tables on an encrypted database, pinned to one core. The goal:
// each at most 30 s.
//   BM_RebuildEpisodes  1,000,000 moments over 10 boots (2 s apart, a long pause now and then,
//                       30 apps in runs of 1 to 40 moments, 200 pause events) into episodes.
//   BM_RebuildGraph     200,000 entity mentions (4 on each of 50,000 screens, 20,000 entities
//                       drawn with a geometric skew) over 5,000 episodes into edges.
//   BM_BuildGraphInMemory  the derivation of those edges alone, from lists in memory.
// Each reports the rows written and the peak resident memory of the rebuild itself
// ("peak_rss_mb", the high-water mark reset just before it).
// Run: build/bin/KnowledgeRebuildBenchmark
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Knowledge/EpisodeStore.hpp"
#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMoments = 1'000'000;
constexpr int64_t kScreens = 50'000;
constexpr int64_t kMentionsPerScreen = 4;
constexpr int64_t kEntities = 20'000;
constexpr int64_t kScreensPerEpisode = 10;

// A fresh folder for one benchmark's encrypted database, removed with it.
struct ScratchFolder {
  fs::path path;
  explicit ScratchFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("orlume-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void pinToOneCore() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof(one), &one);
}

// Forgets the process's peak resident memory so far (Linux: write 5 to clear_refs).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMemoryMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void fillMoments(DatabasePool& db) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> runLength(1, 40);
  std::uniform_int_distribution<int> app(0, 29);
  std::uniform_int_distribution<int> pauseEvery(0, 499);
  db.write([&](DatabaseConnection& c) {
    int64_t mono = 0;
    int64_t wall = 1'700'000'000 * kSecond;
    int run = 0;
    int current = 0;
    for (int64_t i = 0; i < kMoments; ++i) {
      const int64_t boot = 1'700'000'000 + i / 100'000;
      if (i % 100'000 == 0) mono = 0;
      if (run-- == 0) {
        run = runLength(rng);
        current = app(rng);
      }
      const bool longPause = pauseEvery(rng) == 0;
      mono += longPause ? 600 * kSecond : 2 * kSecond;
      wall += longPause ? 600 * kSecond : 2 * kSecond;
      const std::string bundle = "org.example.app" + std::to_string(current);
      c.execute(
          "INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, "
          "app_name) VALUES (?, ?, ?, ?, 3600, ?, ?)",
          wall, boot, mono, wall, bundle, "App " + std::to_string(current));
      if (i % 5'000 == 2'500) {
        c.execute("INSERT INTO capture_state_event (captured_monotonic, captured_wallclock, tz_offset, kind) "
                  "VALUES (?, ?, 3600, 'paused')", mono, wall + 1);
      }
    }
  });
}

void BM_RebuildEpisodes(benchmark::State& state) {
  pinToOneCore();
  const ScratchFolder folder("episodes");
  auto db = OrlumeStore::openWriter(folder.path / "orlume.sqlite", bench::benchKey());
  fillMoments(*db);
  const EpisodeStore store(db, EpisodeSegmenter());
  int64_t episodes = 0;
  resetPeakMemory();
  for (auto _ : state) episodes = store.rebuild();
  state.counters["moments"] = static_cast<double>(kMoments);
  state.counters["episodes"] = static_cast<double>(episodes);
  state.counters["peak_rss_mb"] = peakMemoryMB();
}

void fillMentions(DatabasePool& db) {
  std::mt19937_64 rng(13);
  std::geometric_distribution<int64_t> skewed(0.002);
  db.write([&](DatabaseConnection& c) {
    for (int64_t id = 1; id <= kEntities; ++id) {
      c.execute("INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset) "
                "VALUES (?, 'person', ?, ?, 0, 0, 3600)", id, "Entity " + std::to_string(id), "entity " + std::to_string(id));
    }
    for (int64_t screen = 0; screen < kScreens; ++screen) {
      const int64_t id = 1'000'000 + screen;
      const int64_t mono = screen * 10 * kSecond;
      const int64_t wall = 1'700'000'000 * kSecond + mono;
      c.execute("INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (?, 1, ?, ?, 3600)", id, mono, wall);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                "VALUES (?, ?, ?, ?, 3600, '')", id, id, mono, wall);
      for (int64_t k = 0; k < kMentionsPerScreen; ++k) {
        const int64_t entity = 1 + std::min(skewed(rng), kEntities - 1);
        c.execute("INSERT OR IGNORE INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, "
                  "captured_wallclock, tz_offset, char_start) VALUES (?, 'ocr_observation', ?, ?, ?, 3600, ?)",
                  entity, id, mono, wall, k);
      }
      if (screen % kScreensPerEpisode == 0) {
        c.execute("INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                  "tz_offset, moment_count, start_reason, end_reason, created_at) "
                  "VALUES (1, ?, ?, ?, ?, 3600, ?, 'time_gap', 'time_gap', 0)",
                  mono, mono + (kScreensPerEpisode - 1) * 10 * kSecond, wall, wall, kScreensPerEpisode);
      }
    }
  });
}

void BM_RebuildGraph(benchmark::State& state) {
  pinToOneCore();
  const ScratchFolder folder("graph");
  auto db = OrlumeStore::openWriter(folder.path / "orlume.sqlite", bench::benchKey());
  fillMentions(*db);
  const KnowledgeGraphStore store(db);
  int64_t edges = 0;
  resetPeakMemory();
  for (auto _ : state) edges = store.rebuild();
  state.counters["mentions"] = static_cast<double>(kScreens * kMentionsPerScreen);
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["peak_rss_mb"] = peakMemoryMB();
}

// The derivation alone, on the same mentions and episodes held in memory.
void BM_BuildGraphInMemory(benchmark::State& state) {
  pinToOneCore();
  std::mt19937_64 rng(13);
  std::geometric_distribution<int64_t> skewed(0.002);
  std::vector<MentionRef> mentions;
  std::vector<EpisodeRef> episodes;
  for (int64_t screen = 0; screen < kScreens; ++screen) {
    const int64_t mono = screen * 10 * kSecond;
    for (int64_t k = 0; k < kMentionsPerScreen; ++k) {
      mentions.push_back({1 + std::min(skewed(rng), kEntities - 1), 1, mono, mono, 3600});
    }
    if (screen % kScreensPerEpisode == 0) episodes.push_back({1, mono, mono + (kScreensPerEpisode - 1) * 10 * kSecond});
  }
  size_t edges = 0;
  resetPeakMemory();
  for (auto _ : state) edges = KnowledgeGraphBuilder().build(mentions, episodes).size();
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["peak_rss_mb"] = peakMemoryMB();
}

}  // namespace

BENCHMARK(BM_BuildGraphInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildEpisodes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildGraph)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
