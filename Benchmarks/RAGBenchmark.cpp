// The local cost of one question before the model sees it: cleaning a full context (12 blocks
// of 1,200 characters, the most a question sends) and laying out the user prompt.
//   BM_RedactCleanContext     prose without anything to replace
//   BM_RedactSecretContext    the same with a card number, a key and a password in every block
//   BM_RedactWholeScreens     12 blocks, each a snippet of a whole screen's text (4,000
//                             characters of terminal and mail lines, a wrapped key in every
//                             one) that is redacted whole before its piece is cut
//   BM_UserPrompt             the prompt text of the 12 cleaned blocks
// Run: build/bin/RAGBenchmark
#include <benchmark/benchmark.h>

#include <iterator>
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

// A screen as recognition reads it: a terminal beside a mail window, 4,000 characters over 50
// lines, with a key that the terminal wrapped among them.
constexpr size_t kScreenCharacters = 4000;

std::vector<ContextBlock> screenSnippets() {
  const std::string lines[] = {
      "$ git log --oneline -3                    | Inbox (3)  Marguerite: Friday works",
      "4e703fe Scrolled text is read whole        | Re: quarterly budget - v2.14 numbers",
      "drwxr-xr-x  5 ada ada 4096 Dec 14 09:12 src | From: ops@example.org  12:41",
      "$ export DEPLOY_KEY=sk-proj-Q7xLm2Vd9KpR4t | Subject: staging cluster moved",
      "Wz8NbY3cFhAb12 (copied)                     | total 1,234.56 EUR due 2024-03-31",
  };
  std::string screen;
  for (size_t i = 0; screen.size() < kScreenCharacters; ++i) screen += lines[i % std::size(lines)] + "\n";
  screen.resize(kScreenCharacters);
  std::vector<ContextBlock> blocks;
  for (int i = 1; i <= kBlocks; ++i) {
    // A snippet from the middle of the screen, as the search cuts it.
    const size_t begin = 1000 + static_cast<size_t>(i) * 80;
    const size_t end = begin + 400;
    ContextBlock block{i, "\u2026" + screen.substr(begin, end - begin) + "\u2026",
                       Citation{Citation::Source::screen, 1'710'255'600'000'000'000 + i, 3600, "s"}};
    block.excerpt = ContextBlock::Excerpt{screen, begin, end, std::string_view("\u2026").size()};
    blocks.push_back(std::move(block));
  }
  return blocks;
}

void BM_RedactWholeScreens(benchmark::State& state) {
  const auto blocks = screenSnippets();
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactWholeScreens)->Unit(benchmark::kMillisecond);

void BM_UserPrompt(benchmark::State& state) {
  const auto blocks = OutboundRedactor().redact(context(true)).blocks;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RAGPrompt::user("what did we decide about the budget?", blocks, std::nullopt));
  }
}
BENCHMARK(BM_UserPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
