// Entity enrichment of screen text, on one core. The goal: 10,000 recognised screens of 300
// characters enriched in at most 10 s.
//   BM_ExtractScreenText   the extractor alone over the 10,000 texts.
//   BM_CommitScreenRows    load, extract and commit each row through the entity store on an
//                          encrypted database, without the job queue.
//   BM_CommitMisreadRows   as BM_CommitScreenRows, with every tenth row holding a misreading of a
//                          person's name seen thousands of times ("Nora Whitfeld"): each such
//                          sighting has the person's latest 500 mentions read back to choose
//                          the spelling it is shown by, the worst case of that vote.
//   BM_EnrichScreenRows    the whole road on an encrypted database: one sweep pass after another
//                          enqueues the rows, one worker drains the jobs (claim, load, extract,
//                          commit of entities and mentions, completion) until all are enriched.
// Run: build/bin/EnrichmentBenchmark
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEnqueuer.hpp"
#include "OrlumeCore/Knowledge/EnrichmentJobHandler.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TextRows.hpp"

namespace {

using namespace orlume;
namespace fs = std::filesystem;

constexpr int kRows = 10'000;
constexpr size_t kRowLength = 300;
constexpr int64_t kFirstId = 1'000'000;

// Screen-like text: window chrome, names, organisations, places, links, requests, numbers;
// each row a different mix, cut to 300 characters.
std::vector<std::string> screenTexts() {
  const std::array<const char*, 16> pieces{
      "Inbox (12) Drafts Sent Archive ",
      "From: Nora Whitfield <nora.whitfield@example.com> ",
      "Re: Q3 budget review with Acme Corp ",
      "Can you send me the slides before Friday? ",
      "Meeting notes 14:30 Attendees: Ingrid Berg, Dr. Sarah Chen, Tomás García ",
      "https://docs.example.com/d/1x2y3z/edit?usp=sharing ",
      "QUARTERLY REPORT 2024 REVENUE 42,000 EUR ",
      "Flights from Lisbon to New York on 12 March ",
      "- [ ] fix the login bug on staging ",
      "The Bank of America statement is ready. ",
      "File Edit View History Bookmarks Tools Window Help ",
      "Follow up with the vendor about invoice 8821. ",
      "Zoë Müller commented on your pull request #1289 ",
      "see www.orlume.test/changelog for details ",
      "We will ship it once the University of Oxford signs. ",
      "CPU 37% Memory 5.2 GB Disk 71% Network 1.2 MB/s ",
  };
  std::vector<std::string> texts;
  texts.reserve(kRows);
  for (int row = 0; row < kRows; ++row) {
    std::string text;
    for (size_t k = 0; text.size() < kRowLength; ++k) text += pieces[(row * 7 + k * 5) % pieces.size()];
    text.resize(kRowLength);
    // Never cut a multi-byte character in two.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_ExtractScreenText(benchmark::State& state) {
  const std::vector<std::string> texts = screenTexts();
  const NLEnrichmentEngine engine;
  int64_t entities = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) entities += static_cast<int64_t>(engine.extract(text).size());
  }
  state.counters["rows"] = kRows;
  state.counters["entities/row"] = static_cast<double>(entities) / static_cast<double>(kRows * state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A fresh encrypted database holding the 10,000 screen rows, removed with its folder.
struct ScreenRowStore {
  fs::path folder = fs::temp_directory_path() / ("orlume-bench-enrich-" + std::to_string(::getpid()));
  std::shared_ptr<DatabasePool> db;

  explicit ScreenRowStore(const std::vector<std::string>& texts) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    db = OrlumeStore::openWriter(folder / "orlume.sqlite", SymmetricKey(keyBytes));
    db->write([&](DatabaseConnection& c) {
      for (int row = 0; row < kRows; ++row) {
        testing::insertScreenText(c, kFirstId + row, texts[static_cast<size_t>(row)], 1'700'000'000'000'000'000 + row);
      }
    });
  }
  ~ScreenRowStore() {
    db.reset();
    fs::remove_all(folder);
  }
  double mentionsPerRow() {
    return static_cast<double>(
               db->read([](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT count(*) FROM entity_mention"); })) /
           kRows;
  }
};

void BM_CommitScreenRows(benchmark::State& state) {
  const std::vector<std::string> texts = screenTexts();
  const NLEnrichmentEngine engine;
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = std::make_unique<ScreenRowStore>(texts);
    const EntityStore store(rows->db);
    state.ResumeTiming();
    for (const int64_t id : store.unenriched(EntityStore::Source::ocr, kRows)) {
      const auto row = store.loadUnenriched(EntityStore::Source::ocr, id);
      store.commit(EntityStore::Source::ocr, id, *row, engine.extract(row->text));
    }
    state.PauseTiming();
    state.counters["mentions/row"] = rows->mentionsPerRow();
    rows.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CommitMisreadRows(benchmark::State& state) {
  std::vector<std::string> texts = screenTexts();
  for (size_t row = 0; row < texts.size(); row += 10) {
    texts[row] = "From: Nora Whitfeld <nora.whitfield@example.com> " + texts[row].substr(0, kRowLength - 50);
  }
  const NLEnrichmentEngine engine;
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = std::make_unique<ScreenRowStore>(texts);
    const EntityStore store(rows->db);
    state.ResumeTiming();
    for (const int64_t id : store.unenriched(EntityStore::Source::ocr, kRows)) {
      const auto row = store.loadUnenriched(EntityStore::Source::ocr, id);
      store.commit(EntityStore::Source::ocr, id, *row, engine.extract(row->text));
    }
    state.PauseTiming();
    state.counters["mentions/row"] = rows->mentionsPerRow();
    rows.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_EnrichScreenRows(benchmark::State& state) {
  const std::vector<std::string> texts = screenTexts();
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = std::make_unique<ScreenRowStore>(texts);
    auto db = rows->db;
    auto queue = std::make_shared<JobQueue>(db);
    auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
    const EntityStore store(db);
    auto handler = std::make_shared<EnrichmentJobHandler>(std::make_shared<NLEnrichmentEngine>(), store, governor);
    JobWorker worker(queue, "enrichment", {{"enrichment", handler}});
    const EnrichmentEnqueuer enqueuer(store, queue);
    state.ResumeTiming();

    // As the daemon does it: sweeps of 500 per table, drains of 64.
    int64_t ran = 0;
    while (true) {
      enqueuer.sweep(500);
      const int64_t drained = worker.drain(64);
      ran += drained;
      if (drained == 0) break;
    }

    state.PauseTiming();
    if (ran != kRows) state.SkipWithError("not every row was enriched");
    state.counters["mentions/row"] = rows->mentionsPerRow();
    db.reset();
    rows.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_ExtractScreenText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CommitScreenRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CommitMisreadRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnrichScreenRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
