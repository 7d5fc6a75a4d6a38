// Time to a playable file for one stored audio segment through the app's playback path: a
// sealed segment is decrypted whole into the private runtime folder before it can play, so the
// wait grows with the segment's length; a plaintext one costs only the row read and the format
// probe. Segments are the recorders' 48 kHz mono float files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "BenchmarkSupport.hpp"
#include "OrlumeCore/Crypto/InMemoryKeyStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/AudioFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

// A default store in a private home holding one segment of `seconds`, sealed or not.
class PlaybackStore {
 public:
  PlaybackStore(int seconds, bool sealed) {
    const fs::path database = home_ / "data" / "cc.zunt.orlume" / "orlume.sqlite";
    fs::create_directories(database.parent_path() / "audio");
    fs::create_directories(home_ / "run");
    const std::optional<SymmetricKey> key = sealed ? std::optional(bench::benchKey()) : std::nullopt;
    const fs::path file = database.parent_path() / "audio" / "segment.caf";
    testing::writeToneSegment(file, seconds, 440, 0.5, 48000, 1);
    if (key) MediaVault(*key, home_ / "sealing").encrypt(file);
    OrlumeStore::openWriter(database, key)->write([](DatabaseConnection& db) {
      db.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, file_path) "
                 "VALUES (1, 'system', 0, 1, 0, 'audio/segment.caf')");
    });
    const XdgDirectories directories = testing::directoriesFrom({{"HOME", home_.path().string()},
                                                                 {"XDG_DATA_HOME", (home_ / "data").string()},
                                                                 {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
    env = app::AudioPlaybackPath::resolveEnv(directories, [key] { return std::make_unique<InMemoryKeyStore>(key); });
  }

  app::AudioPlaybackEnv env;

 private:
  testing::TemporaryDirectory home_;
};

void BM_LoadSegment(benchmark::State& state) {
  const PlaybackStore store(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    app::LoadedAudio loaded = app::AudioPlaybackPath::load(store.env, 1);
    benchmark::DoNotOptimize(loaded.durationSeconds());
  }
  state.SetLabel(state.range(1) ? "sealed" : "plaintext");
}
BENCHMARK(BM_LoadSegment)
    ->ArgNames({"seconds", "sealed"})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({120, 1})
    ->Args({600, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlume

BENCHMARK_MAIN();
