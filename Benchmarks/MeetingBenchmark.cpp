// Meeting detection over the daemon's 30-day horizon: three 45-minute calls a day (a line every
// 10 s, alternating channels), a screen sample every 10 s around the clock and 20 activity
// episodes a day. The refresh holds the database's writer for its whole length, so its time is
// what every other writer may have to wait.
//   BM_Detect         the detector alone on the loaded inputs (24,300 lines, 259,200 samples).
//   BM_RefreshSteady  a refresh of a store whose candidates already match every span.
// Run: build/bin/MeetingBenchmark
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Meetings/MeetingDetector.hpp"
#include "OrlumeCore/Meetings/MeetingStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
constexpr int kDays = 30;
constexpr int64_t kFirstDay = 1'741'910'400 * kSecond;  // 2025-03-14 00:00 UTC
constexpr int64_t kNow = kFirstDay + kDays * kDay;
constexpr int kCallsPerDay = 3;
constexpr int64_t kCallLength = 45 * 60 * kSecond;
constexpr int64_t kLineStep = 10 * kSecond;

struct Month {
  std::vector<MeetingUtterance> utterances;
  std::vector<AppSample> samples;
  std::vector<int64_t> cuts;

  Month() {
    for (int day = 0; day < kDays; ++day) {
      const int64_t dayStart = kFirstDay + day * kDay;
      for (int call = 0; call < kCallsPerDay; ++call) {
        const int64_t start = dayStart + (9 + 3 * call) * 3600 * kSecond;
        bool remote = true;
        for (int64_t at = start; at < start + kCallLength; at += kLineStep) {
          utterances.emplace_back(remote ? MeetingUtterance::Channel::system : MeetingUtterance::Channel::microphone,
                                  1, at - kFirstDay, at, at + 6 * kSecond, 0,
                                  remote ? std::optional<int64_t>(2 + (at / kLineStep) % 3) : std::nullopt);
          remote = !remote;
        }
      }
      for (int64_t at = dayStart; at < dayStart + kDay; at += kLineStep) {
        samples.emplace_back(at, at % (3600 * kSecond) < 1800 * kSecond ? "zoom" : "org.gnome.TextEditor");
      }
      for (int episode = 0; episode < 20; ++episode) cuts.push_back(dayStart + episode * (kDay / 20));
    }
  }
};

const Month& month() {
  static const Month loaded;
  return loaded;
}

void BM_Detect(benchmark::State& state) {
  const MeetingDetector detector;
  const Month& m = month();
  for (auto _ : state) {
    auto spans = detector.detect(m.utterances, m.samples, m.cuts);
    benchmark::DoNotOptimize(spans);
  }
  state.counters["spans"] = static_cast<double>(detector.detect(m.utterances, m.samples, m.cuts).size());
}
BENCHMARK(BM_Detect)->Unit(benchmark::kMillisecond);

void BM_RefreshSteady(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("orlume-meeting-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    auto db = OrlumeStore::openWriter(folder / "orlume.sqlite", bench::benchKey());
    const Month& m = month();
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (1, 'system', 0, 0, 0)");
      for (int64_t speaker = 2; speaker <= 4; ++speaker) {
        c.execute("INSERT INTO speaker (id, name, kind, created_wallclock) VALUES (?, 'voice', 'remote', 0)", speaker);
      }
      for (const MeetingUtterance& u : m.utterances) {
        c.execute("INSERT INTO transcript (audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                  "source, start_ms, end_ms, boot_session, speaker_id) VALUES (1, ?, ?, 0, 'words', ?, 0, 6000, 1, ?)",
                  u.startMonotonic, u.startWallclock, std::string(toString(u.channel)), u.speakerId);
      }
      for (const AppSample& s : m.samples) {
        c.execute("INSERT INTO moment (captured_monotonic, captured_wallclock, tz_offset, app_bundle_id) "
                  "VALUES (?, ?, 0, ?)",
                  s.wallclock, s.wallclock, s.appBundleId);
      }
    });
    const MeetingStore store(db, MeetingDetector(), [] { return kNow; });
    store.refresh(kDays);
    const MeetingStore steady(db, MeetingDetector(), [] { return kNow; });
    for (auto _ : state) {
      const auto result = steady.refresh(kDays);
      benchmark::DoNotOptimize(result);
      state.counters["spans"] = static_cast<double>(result.detected);
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RefreshSteady)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
