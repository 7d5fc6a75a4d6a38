#include "orlumed/EmbeddingCommands.hpp"

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"
#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"
#include "OrlumeCore/Search/EmbeddingPayload.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr int64_t kSweepLimit = 500;
constexpr int kCompareLimit = 5;
constexpr size_t kShownHits = 3;
constexpr size_t kSnippetCharacters = 90;

const EmbeddingEngineFactory& productEngine() {
  static const EmbeddingEngineFactory make = [] { return WordNetEmbeddingEngine::make("en"); };
  return make;
}

// The first `count` user-perceived characters, line feeds read as spaces.
std::string shownSnippet(std::string snippet) {
  for (char& c : snippet) {
    if (c == '\n') c = ' ';
  }
  // Two windows' words on one row read as they do everywhere else, never as a raw tab.
  snippet = withColumnBreaksShown(snippet);
  const std::vector<std::string> characters = splitGraphemes(snippet);
  std::string shown;
  for (size_t i = 0; i < characters.size() && i < kSnippetCharacters; ++i) shown += characters[i];
  return shown;
}

std::string similarityLine(const char* a, const char* b, float value) {
  char number[32];
  std::snprintf(number, sizeof number, "%.3f", static_cast<double>(value));
  return std::string("  sim(\"") + a + "\", \"" + b + "\")  = " + number;
}

}  // namespace

int embedDemo(const CommandArguments& arguments, CommandContext& context) {
  return embedDemoWith(arguments, context, productEngine());
}

int embedDemoWith(const CommandArguments& arguments, CommandContext& context, const EmbeddingEngineFactory& makeEngine) {
  std::ostream& out = context.out;
  if (arguments.empty()) {
    out << "usage: orlumed embed-demo <dbpath> [query\u2026]\n";
    return exitSuccess;
  }
  const std::string databaseArgument = pathArgument(arguments.front()).string();
  std::string query;
  for (size_t i = 1; i < arguments.size(); ++i) query += (i > 1 ? " " : "") + arguments[i];

  const std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(databaseArgument, std::nullopt);
  out << "embed-demo: loading on-device model\u2026\n" << std::flush;
  const std::shared_ptr<const EmbeddingEngine> engine = makeEngine();
  const EmbeddingStore store(pool);
  const bool rebuilt = store.prepare(*engine);
  out << "embed-demo: model=" << engine->name() << " dim=" << engine->dimensions() << (rebuilt ? " (index rebuilt)" : "")
      << "\n";

  auto queue = std::make_shared<JobQueue>(pool);
  auto governor = loopGovernor({});
  JobWorker worker(queue, "embedding",
                   {{std::string(embeddingJobType), std::make_shared<EmbeddingJobHandler>(engine, pool, governor)}});
  const int64_t enqueued = EmbeddingEnqueuer(store, queue, engine->name()).sweep(kSweepLimit);
  out << "embed-demo: enqueued " << enqueued << " row(s); embedding\u2026\n" << std::flush;
  const int64_t drained = worker.drain(std::numeric_limits<int64_t>::max());
  const auto counts = store.counts();
  const auto countOf = [&counts](EmbeddingStore::Source source) {
    const auto found = counts.find(source);
    return found == counts.end() ? 0 : found->second;
  };
  out << "embed-demo: embedded " << drained << " row(s) \u2192 vectors: ocr=" << countOf(EmbeddingStore::Source::ocr)
      << " transcript=" << countOf(EmbeddingStore::Source::transcript) << "\n";

  if (arguments.size() == 1) {
    out << "embed-demo: pass a query to compare modes, e.g. embed-demo " << databaseArgument << " budget discussion\n";
    return exitSuccess;
  }
  const SearchService service(pool, engine);
  const std::pair<const char*, SearchMode> modes[] = {
      {"keyword", SearchMode::keyword}, {"semantic", SearchMode::semantic}, {"hybrid", SearchMode::hybrid}};
  for (const auto& [label, mode] : modes) {
    const std::vector<SearchHit> hits =
        service.search(SearchQuery{.text = query, .mode = mode, .limit = kCompareLimit});
    out << "  [" << label << "] \"" << query << "\": " << hits.size() << " hit(s)\n";
    for (size_t i = 0; i < hits.size() && i < kShownHits; ++i) {
      // Words, not pictographs: a terminal without a colour-emoji font draws those as boxes.
      out << "     \u2022 " << (hits[i].kind == SearchHit::Kind::screen ? "screen " : "audio  ")
          << shownSnippet(hits[i].snippet) << "\n";
    }
  }
  return exitSuccess;
}

int embedSelftest(const CommandArguments&, CommandContext& context) { return embedSelftestWith(context, productEngine()); }

int embedSelftestWith(CommandContext& context, const EmbeddingEngineFactory& makeEngine) {
  std::ostream& out = context.out;
  out << "embed-selftest: loading the on-device lexical-semantic model (reads the WordNet data; takes a few "
         "seconds)\u2026\n"
      << std::flush;
  const auto started = std::chrono::steady_clock::now();
  std::shared_ptr<const EmbeddingEngine> engine;
  try {
    engine = makeEngine();
  } catch (const std::exception& error) {
    out << "embed-selftest: FAILED to load model \u2014 " << error.what() << "\n";
    out << "  (needs the WordNet data; install the wordnet-base package and retry)\n";
    return exitFailure;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char ready[64];
  std::snprintf(ready, sizeof ready, "%.1f", seconds);
  out << "embed-selftest: model=" << engine->name() << " dim=" << engine->dimensions() << " \u2014 ready in " << ready
      << "s\n";

  constexpr const char* a = "the quarterly budget review";
  constexpr const char* b = "discussing our financial forecast";
  constexpr const char* c = "a photo of a golden retriever on the beach";
  const std::vector<float> va = engine->embed(a);
  const std::vector<float> vb = engine->embed(b);
  const std::vector<float> vc = engine->embed(c);
  const float related = VectorMath::dot(va, vb);
  const float unrelated = VectorMath::dot(va, vc);
  out << "  embedded 3 phrases (" << engine->dimensions() << "-dim, unit-normalised)\n";
  out << similarityLine(a, b, related) << "\n" << similarityLine(a, c, unrelated) << "\n";
  if (related > unrelated) {
    out << "embed-selftest: PASS \u2705 \u2014 related text is closer than unrelated; the model captures meaning.\n";
    return exitSuccess;
  }
  out << "embed-selftest: WARN \u26A0\uFE0F \u2014 related \u2264 unrelated. Pooling/model may be off; inspect before "
         "trusting semantic search.\n";
  return exitFailure;
}

}  // namespace orlume::daemon
