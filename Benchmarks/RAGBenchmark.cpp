// The local cost of one question before the model sees it: cleaning a full context (12 blocks
// of 1,200 characters, the most a question sends) and laying out the user prompt.
//   BM_RedactCleanContext     prose without anything to replace
//   BM_RedactSecretContext    the same with a card number, a key and a password in every block
//   BM_UserPrompt             the prompt text of the 12 cleaned blocks
// Run: build/bin/RAGBenchmark
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"

namespace {

using namespace orlume;

constexpr int kBlocks = 12;
constexpr size_t kBlockCharacters = 1200;

std::vector<ContextBlock> context(bool withSecrets) {
  const std::string prose = "we went through the quarterly budget and agreed to move the launch by a week; ";
  std::vector<ContextBlock> blocks;
  for (int i = 1; i <= kBlocks; ++i) {
    std::string text;
    if (withSecrets) text = "card 4111 1111 1111 1111 key sk-abcdefghij0123456789 password: hunter2 ";
    while (text.size() < kBlockCharacters) text += prose;
    text.resize(kBlockCharacters);
    blocks.push_back({i, text, Citation{Citation::Source::screen, 1'710'255'600'000'000'000 + i, 3600, "s"}});
  }
  return blocks;
}

void BM_RedactCleanContext(benchmark::State& state) {
  const auto blocks = context(false);
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactCleanContext)->Unit(benchmark::kMillisecond);

void BM_RedactSecretContext(benchmark::State& state) {
  const auto blocks = context(true);
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactSecretContext)->Unit(benchmark::kMillisecond);

void BM_UserPrompt(benchmark::State& state) {
  const auto blocks = OutboundRedactor().redact(context(true)).blocks;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RAGPrompt::user("what did we decide about the budget?", blocks, std::nullopt));
  }
}
BENCHMARK(BM_UserPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
