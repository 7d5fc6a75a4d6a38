// Consolidation's reads on a fortnight of capture: a moment every 10 s around the clock for 14
// days (120,960 moments), each with screen text that was enriched and a frame label. The sweep
// runs every 90 s while the user is idle, so its cost on a store whose days all have summaries
// (each one checked for inputs that changed after it) is what matters; gathering a day is the
// read behind every daily summary.
//   BM_SweepUpToDate   one sweep over 14 days and 4 weeks that all have summaries.
//   BM_GatherDay       the five reads of one day (meetings, labels, entities, screen, moments).
// Run: build/bin/ConsolidationBenchmark
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unicode/gregocal.h>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Summaries/ConsolidationEnqueuer.hpp"
#include "OrlumeCore/Summaries/ConsolidationInputs.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "OrlumeCore/Summaries/SummaryStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
constexpr int64_t kFirstDay = 1'741'910'400 * kSecond;  // 2025-03-14 00:00 UTC
constexpr int kDays = 14;
constexpr int64_t kStep = 10 * kSecond;
constexpr int64_t kNow = kFirstDay + kDays * kDay + 3600 * kSecond;

std::unique_ptr<icu::Calendar> utc() {
  UErrorCode status = U_ZERO_ERROR;
  return std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"), status);
}

struct Fortnight {
  fs::path folder = fs::temp_directory_path() / ("orlume-consolidation-bench-" + std::to_string(::getpid()));
  std::shared_ptr<DatabasePool> db;

  Fortnight() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    db = OrlumeStore::openWriter(folder / "orlume.sqlite", bench::benchKey());
    bench::SkewedVocabulary words(0.01);
    db->write([&](DatabaseConnection& c) {
      for (int64_t at = kFirstDay; at < kFirstDay + kDays * kDay; at += kStep) {
        c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, frame_locator, "
                  "scene_classified_at) VALUES (?,?,?,0,'chunk',?)",
                  at, at, at, at + kSecond);
        c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, "
                  "text, enriched_at) VALUES (?,?,?,?,0,?,?)",
                  at, at, at, at, words.line(40), at + kSecond);
        c.execute("INSERT INTO scene_observation (moment_id, captured_monotonic, captured_wallclock, tz_offset, "
                  "label, confidence, rank, classified_at) VALUES (?,?,?,0,?,0.9,0,?)",
                  at, at, at, (at / kStep) % 3 == 0 ? "code" : "document", at + kSecond);
      }
    });
    // Every day and week already has its summary, written after all of its inputs.
    const SummaryStore store(db, [] { return kNow; });
    const auto calendar = utc();
    for (const auto& day : ConsolidationWindows::recentCompleteDays(kNow, *calendar, kDays)) {
      store.markSynthesized(store.upsertShell(SummaryPeriod::daily, day.key, day.start, day.end, 0, 1, 1.0,
                                              std::nullopt, {}),
                            "Text", "m");
    }
    for (const auto& week : ConsolidationWindows::recentCompleteWeeks(kNow, *calendar, 4)) {
      store.markSynthesized(store.upsertShell(SummaryPeriod::weekly, week.key, week.start, week.end, 0, 1, 1.0,
                                              std::nullopt, {}),
                            "Text", "m");
    }
  }
  ~Fortnight() {
    db.reset();
    fs::remove_all(folder);
  }
};

Fortnight& fortnight() {
  static Fortnight instance;
  return instance;
}

void BM_SweepUpToDate(benchmark::State& state) {
  Fortnight& f = fortnight();
  const ConsolidationEnqueuer enqueuer(f.db, std::make_shared<JobQueue>(f.db), [] { return kNow; }, &utc);
  for (auto _ : state) {
    if (enqueuer.sweep() != 0) state.SkipWithError("the sweep queued a job");
  }
}
BENCHMARK(BM_SweepUpToDate)->Unit(benchmark::kMillisecond);

void BM_GatherDay(benchmark::State& state) {
  Fortnight& f = fortnight();
  for (auto _ : state) {
    const ConsolidationInputs inputs = ConsolidationInputs::gather(*f.db, kFirstDay + 5 * kDay, kFirstDay + 6 * kDay);
    benchmark::DoNotOptimize(inputs.momentTimes.size());
  }
}
BENCHMARK(BM_GatherDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
