// What the daemon's check of the app's window flag costs on Wayland, once per capture cycle and
// twice more around every grab: with a running app whose window shows, one whose windows went,
// and no app at all. Run it beside a load of one's own to see what a busy machine adds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using namespace orlume;

void BM_OwnWindowsCheck(benchmark::State& state) {
  testing::TemporaryDirectory folder;
  std::unique_ptr<OwnWindowsFlag> flag;
  if (state.range(0) > 0) flag = std::make_unique<OwnWindowsFlag>(folder.path());
  if (state.range(0) == 1) flag->shown();
  if (state.range(0) == 2) flag->hidden();
  OwnWindowsWatch watch(folder.path());
  for (auto _ : state) benchmark::DoNotOptimize(watch.check());
}
BENCHMARK(BM_OwnWindowsCheck)->ArgName("noApp_shown_hidden")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
