// Costs of the gates in front of speech recognition and of the echo sweep.
//   BM_HasVoice/S        EnergyVAD over an S-second 48 kHz stereo segment (one streaming pass).
//   BM_EnergyProbeLoad/S the whole segment loaded as mono samples for window levels.
//   BM_ReadMono16k/S     the segment decoded, mixed and resampled to 16 kHz for an engine.
//   BM_WindowLevel       one 5-second window level on a loaded 10-minute probe.
//   BM_EchoSweep/N       one sweep over N transcript lines (both channels, a line every 2 s,
//                        every fifth line an echo) on an encrypted database: lines per second.
// Run: build/bin/SpeechBenchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"
#include "OrlumeCore/Speech/EchoSuppressor.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

struct BenchFolder {
  fs::path path;
  explicit BenchFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("orlume-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~BenchFolder() { fs::remove_all(path); }
};

// A recorder's segment: a quiet 220 Hz hum on both channels.
fs::path writeSegment(const fs::path& folder, int64_t seconds) {
  const fs::path file = folder / ("system-" + std::to_string(seconds) + ".caf");
  if (fs::exists(file)) return file;
  auto segment = CafSegmentFile::create(file, 48000, 2);
  std::vector<float> block(2 * 4800);
  for (int64_t start = 0; start < seconds * 48000; start += 4800) {
    for (int64_t i = 0; i < 4800; ++i) {
      const auto v = static_cast<float>(0.01 * std::sin(2 * std::numbers::pi * 220 * (start + i) / 48000.0));
      block[static_cast<size_t>(2 * i)] = block[static_cast<size_t>(2 * i + 1)] = v;
    }
    segment->append(block.data(), 4800);
  }
  return file;
}

BenchFolder& audioFolder() {
  static BenchFolder folder("speech");
  return folder;
}

void BM_HasVoice(benchmark::State& state) {
  const fs::path file = writeSegment(audioFolder().path, state.range(0));
  EnergyVAD vad(-50);
  for (auto _ : state) benchmark::DoNotOptimize(vad.hasVoice(file));
  state.SetItemsProcessed(state.iterations() * state.range(0));  // seconds of audio
}
BENCHMARK(BM_HasVoice)->Arg(180)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_EnergyProbeLoad(benchmark::State& state) {
  const fs::path file = writeSegment(audioFolder().path, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(AudioEnergyProbe::load(file));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnergyProbeLoad)->Arg(180)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_ReadMono16k(benchmark::State& state) {
  const fs::path file = writeSegment(audioFolder().path, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(AudioFileReader::readMono(file));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadMono16k)->Arg(180)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_WindowLevel(benchmark::State& state) {
  const auto probe = AudioEnergyProbe::load(writeSegment(audioFolder().path, 600));
  double start = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe->dbFS(start, start + 5));
    start = start > 590 ? 0 : start + 1;
  }
}
BENCHMARK(BM_WindowLevel);

void BM_EchoSweep(benchmark::State& state) {
  BenchFolder folder("echo");
  std::array<uint8_t, 32> keyBytes{};
  keyBytes.fill(7);
  auto db = OrlumeStore::openWriter(folder.path / "orlume.sqlite", SymmetricKey(keyBytes));
  constexpr int64_t start = 1'700'000'000'000'000'000;
  const AudioSegment mic(CaptureInstant{start, 0, 0, 1}, AudioSourceKind::microphone, std::nullopt, {}, {});
  const AudioSegment sys(CaptureInstant{start + 1, 0, 0, 1}, AudioSourceKind::system, std::nullopt, {}, {});
  db->write([&](DatabaseConnection& c) {
    mic.insert(c);
    sys.insert(c);
    for (int64_t i = 0; i < state.range(0); ++i) {
      const bool echo = i % 5 == 4;
      const std::string text = echo ? "line number " + std::to_string(i - 1) + " of the meeting"
                                    : "line number " + std::to_string(i) + " of the meeting";
      Transcript row(TranscriptUtterance{text, 0, 1000}, i % 2 == 0 ? mic : sys, "bench");
      row.id = row.capturedWallclock = start + 10 + i * 2'000'000'000;
      row.insert(c);
    }
  });
  for (auto _ : state) {
    state.PauseTiming();
    db->write([](DatabaseConnection& c) { c.execute("UPDATE transcript SET echo_of = NULL"); });
    state.ResumeTiming();
    benchmark::DoNotOptimize(EchoSuppressor::sweep(*db, start));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EchoSweep)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
