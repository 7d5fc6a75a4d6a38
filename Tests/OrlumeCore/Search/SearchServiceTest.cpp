#include "OrlumeCore/Search/SearchService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/FullTextQuery.hpp"
#include "OrlumeCore/Search/OnDemandEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "FixedEmbeddingEngine.hpp"
#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using testing::FixedEmbeddingEngine;
using testing::SearchFixtureStore;

std::vector<SearchHit::Kind> kindsOf(const std::vector<SearchHit>& hits) {
  std::vector<SearchHit::Kind> kinds;
  for (const SearchHit& hit : hits) kinds.push_back(hit.kind);
  return kinds;
}

std::vector<int64_t> timesOf(const std::vector<SearchHit>& hits) {
  std::vector<int64_t> times;
  for (const SearchHit& hit : hits) times.push_back(hit.capturedWallclock);
  return times;
}

class SearchServiceTest : public ::testing::Test {
 protected:
  SearchHit only(const std::vector<SearchHit>& hits) {
    EXPECT_EQ(hits.size(), 1u);
    return hits.empty() ? SearchHit{} : hits.front();
  }
  std::vector<SearchHit> keyword(const std::string& text, int limit = 20, std::optional<int64_t> since = std::nullopt,
                                 std::optional<int64_t> until = std::nullopt,
                                 std::optional<std::string> app = std::nullopt) {
    SearchService service(store.reader(), nullptr);
    return service.search(SearchQuery{.text = text,
                                      .mode = SearchMode::keyword,
                                      .since = since,
                                      .until = until,
                                      .appBundleID = std::move(app),
                                      .limit = limit});
  }

  SearchFixtureStore store;
};

TEST_F(SearchServiceTest, KeywordHitsOfEachKindCarryTheirSourceFieldsAndMarkedSnippets) {
  store.addScreen(1'000, "Quarterly budget spreadsheet for the design team", "org.example.sheets", "v1;display:-;t:1000");
  store.addScene(1'000, "spreadsheet", 0);
  store.addScene(1'000, "document", 1);
  store.addTranscript({.id = 2'000, .text = "let us talk about the budget tomorrow", .source = "system"});
  const int64_t summaryId = store.addSummary("weekly", 3'000, "A week of budget planning and reviews.");

  const std::vector<SearchHit> hits = keyword("budget");
  ASSERT_EQ(hits.size(), 3u);
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].rank, hits[i].rank);

  std::map<SearchHit::Kind, SearchHit> byKind;
  for (const SearchHit& hit : hits) byKind[hit.kind] = hit;
  const SearchHit& screen = byKind.at(SearchHit::Kind::screen);
  SearchHit expectedScreen{.kind = SearchHit::Kind::screen,
                           .capturedWallclock = 1'000,
                           .tzOffset = 3600,
                           .snippet = "Quarterly «budget» spreadsheet for the design team",
                           .rank = screen.rank,
                           .momentId = 1'000,
                           .appBundleId = "org.example.sheets",
                           .windowTitle = "notes.txt",
                           .frameLocator = "v1;display:-;t:1000",
                           .sceneLabel = "spreadsheet"};
  EXPECT_EQ(screen, expectedScreen);
  EXPECT_LT(screen.rank, 0);

  const SearchHit& audio = byKind.at(SearchHit::Kind::audio);
  EXPECT_EQ(audio, (SearchHit{.kind = SearchHit::Kind::audio,
                              .capturedWallclock = 2'000,
                              .tzOffset = -18000,
                              .snippet = "let us talk about the «budget» tomorrow",
                              .rank = audio.rank,
                              .audioSegmentId = SearchFixtureStore::kSegmentId,
                              .audioSource = "system"}));

  const SearchHit& summary = byKind.at(SearchHit::Kind::summary);
  EXPECT_EQ(summary, (SearchHit{.kind = SearchHit::Kind::summary,
                                .capturedWallclock = 3'000,
                                .tzOffset = 7200,
                                .snippet = "A week of «budget» planning and reviews.",
                                .rank = summary.rank,
                                .summaryId = summaryId,
                                .summaryPeriod = "weekly"}));
}

TEST_F(SearchServiceTest, LongTextIsCutAroundTheMatchWithAnEllipsis) {
  store.addScreen(1, "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                     "sixteen seventeen eighteen nineteen twenty invoice twentyone twentytwo twentythree twentyfour "
                     "twentyfive twentysix twentyseven twentyeight twentynine thirty");
  const SearchHit hit = only(keyword("invoice"));
  EXPECT_NE(hit.snippet.find("«invoice»"), std::string::npos);
  EXPECT_EQ(hit.snippet.rfind("…", 0), 0u) << hit.snippet;
  EXPECT_NE(hit.snippet.find("…", 3), std::string::npos) << hit.snippet;
}

TEST_F(SearchServiceTest, ScreenHitHasNoSceneLabelWithoutALiveTopObservation) {
  store.addScreen(1, "kanban board");
  store.addScene(1, "board", 0, /*deleted=*/true);
  store.addScene(1, "photo", 1);
  store.addScreen(2, "kanban column");
  EXPECT_EQ(keyword("kanban").at(0).sceneLabel, std::nullopt);
  EXPECT_EQ(keyword("kanban").at(1).sceneLabel, std::nullopt);
}

TEST_F(SearchServiceTest, BetterMatchesComeFirstAcrossKinds) {
  store.addScreen(1, "invoice");                                          // short and exact
  store.addScreen(2, "a long page that mentions an invoice once among many other words here");
  store.addTranscript({.id = 3, .text = "invoice invoice invoice"});
  store.addTranscript({.id = 4, .text = "nothing to see"});
  const std::vector<SearchHit> hits = keyword("invoice");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits.back().capturedWallclock, 2);
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].rank, hits[i].rank);
}

TEST_F(SearchServiceTest, EqualRanksKeepScreenAudioSummaryOrder) {
  store.addSummary("daily", 30, "standup notes");
  store.addTranscript({.id = 20, .text = "standup notes"});
  store.addScreen(10, "standup notes");
  const std::vector<SearchHit> hits = keyword("standup");
  EXPECT_EQ(kindsOf(hits), (std::vector{SearchHit::Kind::screen, SearchHit::Kind::audio, SearchHit::Kind::summary}));
  EXPECT_EQ(hits[0].rank, hits[1].rank);
  EXPECT_EQ(hits[1].rank, hits[2].rank);
}

TEST_F(SearchServiceTest, TypedWordsRankAcrossKindsAsTheFilteredListsDo) {
  // Several typed words read the transcripts and summaries beside the screen text.
  store.addScreen(10, "standup notes");
  store.addScreen(11, "standup notes and more notes from the standup");
  store.addScreen(12, "notes only");
  store.addTranscript({.id = 20, .text = "standup notes"});
  store.addTranscript({.id = 21, .text = "standup"});
  store.addSummary("daily", 30, "the standup notes of the day");
  const std::string typed = FullTextQuery::quotedTerms("standup notes");
  const std::vector<SearchHit> all = keyword(typed);
  ASSERT_EQ(all.size(), 4u);
  std::vector<int64_t> times = timesOf(all);
  std::sort(times.begin(), times.end());
  EXPECT_EQ(times, (std::vector<int64_t>{10, 11, 20, 30}));
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].rank, all[i].rank);
  for (const int limit : {1, 2, 4}) {
    SCOPED_TRACE(limit);
    // A time window that holds every row runs each list as one filtered statement.
    EXPECT_EQ(keyword(typed, limit), keyword(typed, limit, 0));
    EXPECT_EQ(keyword(typed, limit), std::vector<SearchHit>(all.begin(), all.begin() + limit));
  }
}

TEST_F(SearchServiceTest, AppFilterSearchesOnlyThatAppsScreenText) {
  store.addScreen(1, "release notes", "org.example.browser");
  store.addScreen(2, "release notes", "org.example.browser.beta");
  store.addScreen(3, "release notes", std::nullopt);
  store.addTranscript({.id = 4, .text = "release notes"});
  store.addSummary("daily", 5, "release notes");
  const std::vector<SearchHit> hits = keyword("release", 20, std::nullopt, std::nullopt, "org.example.browser");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].appBundleId, "org.example.browser");
}

TEST_F(SearchServiceTest, TimeBoundsAreInclusiveAndBoundASummarysStart) {
  for (int64_t t : {99, 100, 150, 200, 201}) store.addScreen(t, "roadmap");
  store.addTranscript({.id = 100, .text = "roadmap"});
  store.addTranscript({.id = 201, .text = "roadmap"});
  store.addSummary("daily", 50, "roadmap");   // runs past 100, but starts before the window
  store.addSummary("daily", 200, "roadmap");  // starts on the last instant
  std::vector<int64_t> times = timesOf(keyword("roadmap", 50, 100, 200));
  std::sort(times.begin(), times.end());
  EXPECT_EQ(times, (std::vector<int64_t>{100, 100, 150, 200, 200}));
  EXPECT_EQ(keyword("roadmap", 50, 202).size(), 0u);
  EXPECT_EQ(keyword("roadmap", 50, std::nullopt, 98).size(), 1u);  // the summary at 50
}

TEST_F(SearchServiceTest, DeletedRowsAreNeverFound) {
  store.addScreen(1, "secret plan");
  store.addScreen(2, "secret plan");
  store.addTranscript({.id = 3, .text = "secret plan"});
  const int64_t summary = store.addSummary("daily", 4, "secret plan");
  store.softDelete("ocr_observation", 1);
  store.softDelete("transcript", 3);
  store.softDelete("summary", summary);
  EXPECT_EQ(timesOf(keyword("secret")), (std::vector<int64_t>{2}));
}

TEST_F(SearchServiceTest, UnfilteredAndFilteredListsRankAlikeAlsoWhenDeletedRowsAreAmongTheBest) {
  // Shorter texts rank better; 5 and 6 tie, as do the transcripts 15 and 16.
  const std::vector<std::string> texts{"apple", "apple pie", "apple pie crust", "apple pie crust recipe",
                                       "apple pie crust recipe card", "apple pie crust recipe card",
                                       "apple pie crust recipe card from grandmother"};
  for (size_t i = 0; i < texts.size(); ++i) store.addScreen(static_cast<int64_t>(i + 1), texts[i]);
  store.addTranscript({.id = 15, .text = "an apple a day"});
  store.addTranscript({.id = 16, .text = "an apple a day"});
  const auto sameHits = [](const std::vector<SearchHit>& a, const std::vector<SearchHit>& b) {
    EXPECT_EQ(timesOf(a), timesOf(b));
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) EXPECT_EQ(a[i], b[i]) << i;
  };
  const std::vector<SearchHit> all = keyword("apple", 50);
  ASSERT_EQ(all.size(), 9u);
  for (const int limit : {1, 3, 6, 9}) {
    SCOPED_TRACE(limit);
    // A time window that holds every row runs the statement with filters.
    sameHits(keyword("apple", limit), keyword("apple", limit, 0));
    sameHits(keyword("apple", limit), std::vector<SearchHit>(all.begin(), all.begin() + limit));
  }

  // The best rows of the index include deleted ones: the next best take their places.
  store.softDelete("ocr_observation", 1);
  store.softDelete("ocr_observation", 5);
  std::vector<int64_t> expected;
  for (const int64_t t : timesOf(all)) {
    if (t != 1 && t != 5 && expected.size() < 4) expected.push_back(t);
  }
  EXPECT_EQ(timesOf(keyword("apple", 4)), expected);
  sameHits(keyword("apple", 7), keyword("apple", 7, 0));
}

TEST_F(SearchServiceTest, RowsFarApartRankAsOneListWithTiesAcrossTheirStretches) {
  // Ids are capture times: rows years apart, tied texts at both ends of the span, the largest id
  // there is last. Scored in separate stretches of the span, they still rank as the index does.
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  const std::vector<std::pair<int64_t, std::string>> rows{
      {-5, "ticket"},        {1, "ticket queue"},          {1'700'000'000'000'000'000, "ticket queue"},
      {1'700'000'000'000'000'001, "ticket"}, {4'000'000'000'000'000'000, "ticket queue triage"},
      {6'000'000'000'000'000'000, "ticket"}, {kLast, "ticket queue"}};
  for (const auto& [id, text] : rows) store.addScreen(id, text);
  // A typed word is one quoted phrase; the bare word and an expression of two phrases take the
  // single scoring statement, and all of them rank alike.
  for (const char* text : {"\"ticket\"", "ticket", "\"ticket\" OR \"ticket\""}) {
    SCOPED_TRACE(text);
    const std::vector<SearchHit> all = keyword(text, 50);
    ASSERT_EQ(all.size(), rows.size());
    EXPECT_EQ(timesOf(all), (std::vector<int64_t>{-5, 1'700'000'000'000'000'001, 6'000'000'000'000'000'000, 1,
                                                   1'700'000'000'000'000'000, kLast, 4'000'000'000'000'000'000}));
    for (const int limit : {1, 2, 4, 7}) {
      SCOPED_TRACE(limit);
      const std::vector<SearchHit> unfiltered = keyword(text, limit);
      const std::vector<SearchHit> filtered = keyword(text, limit, std::numeric_limits<int64_t>::min());
      EXPECT_EQ(unfiltered, filtered);
      EXPECT_EQ(unfiltered, std::vector<SearchHit>(all.begin(), all.begin() + limit));
    }
  }
}

TEST_F(SearchServiceTest, LimitCutsTheMergedListAndOutOfRangeLimitsAreClamped) {
  for (int64_t t = 1; t <= 8; ++t) store.addScreen(t, "alpha");
  for (int64_t t = 11; t <= 14; ++t) store.addTranscript({.id = t, .text = "alpha"});
  EXPECT_EQ(keyword("alpha", 3).size(), 3u);
  EXPECT_EQ(keyword("alpha", 0).size(), 0u);
  // A negative limit would be "no limit" to the engine.
  EXPECT_EQ(keyword("alpha", -1).size(), 0u);
  EXPECT_EQ(keyword("alpha", std::numeric_limits<int>::max()).size(), 12u);
}

TEST_F(SearchServiceTest, TextWithoutTermsFindsNothingAndABadExpressionIsAnError) {
  store.addScreen(1, "near the end: a star * and a minus -");
  for (const char* blank : {"", "   ", "\t\n"}) EXPECT_TRUE(keyword(blank).empty()) << "'" << blank << "'";
  // The service hands expressions to the engine as they are; callers with typed text quote it.
  EXPECT_THROW(keyword("\"unterminated"), DatabaseError);
  for (const char* bad : {"budget AND", "(", "title:plan"}) EXPECT_THROW(keyword(bad), DatabaseError) << bad;
}

TEST_F(SearchServiceTest, TypedOperatorsAreSearchedAsWordsOnceQuoted) {
  store.addScreen(1, "meet me near the station: platform 4");
  store.addScreen(2, "AND OR NOT are words too");
  struct Case {
    const char* typed;
    size_t hits;
  };
  for (const Case& c : {Case{"\"", 0}, Case{"*", 0}, Case{"-", 0}, Case{":", 0}, Case{"\" * - : ( ) ^", 0},
                        Case{"NEAR", 1}, Case{"near station:", 1}, Case{"-station", 1}, Case{"plat*", 0},
                        Case{"AND", 1}, Case{"OR NOT", 1}, Case{"\"station", 1}, Case{"NEAR(station", 0}}) {
    std::vector<SearchHit> hits;
    EXPECT_NO_THROW(hits = keyword(FullTextQuery::quotedTerms(c.typed))) << c.typed;
    EXPECT_EQ(hits.size(), c.hits) << c.typed;
  }
}

class SemanticSearchTest : public SearchServiceTest {
 protected:
  std::vector<SearchHit> run(SearchMode mode, const std::string& text, int limit,
                             std::shared_ptr<const EmbeddingEngine> engine,
                             std::optional<std::string> app = std::nullopt) {
    SearchService service(store.reader(), std::move(engine));
    return service.search(SearchQuery{.text = text, .mode = mode, .appBundleID = std::move(app), .limit = limit});
  }

  std::shared_ptr<FixedEmbeddingEngine> engine = std::make_shared<FixedEmbeddingEngine>(
      std::map<std::string, std::vector<float>>{{"budget", {1, 0, 0, 0}}, {"weather", {0, 0, 0, 1}}});
};

TEST_F(SemanticSearchTest, WithoutEngineOrVectorTablesMeaningSearchesAreKeywordSearches) {
  store.addScreen(1, "budget for the offsite");
  store.addTranscript({.id = 2, .text = "the budget is approved"});
  const std::vector<SearchHit> plain = keyword("budget");
  ASSERT_EQ(plain.size(), 2u);
  for (SearchMode mode : {SearchMode::semantic, SearchMode::hybrid}) {
    EXPECT_EQ(run(mode, "budget", 20, nullptr), plain);
    // An engine, but the vector tables are not made yet.
    EXPECT_EQ(run(mode, "budget", 20, engine), plain);
  }
  EXPECT_EQ(engine->calls, 0);
}

// The engine of the user's commands loads its model at first use: only a store with vectors
// makes it load, and a model that cannot be loaded leaves the search to keywords.
TEST_F(SemanticSearchTest, AnEngineLoadedOnFirstUseLoadsOnlyForVectorsAndFallsBackWhenItCannot) {
  store.addScreen(1, "budget for the offsite");
  store.addScreen(2, "what the offsite will cost");
  int loads = 0;
  const auto onDemand = [&](bool loadable) {
    return std::make_shared<OnDemandEmbeddingEngine>([&, loadable]() -> std::shared_ptr<const EmbeddingEngine> {
      ++loads;
      if (!loadable) throw EmbeddingError::modelUnavailable("no lexicon");
      return engine;
    });
  };
  const std::vector<SearchHit> byWords = keyword("budget");
  ASSERT_EQ(byWords.size(), 1u);

  EXPECT_EQ(run(SearchMode::hybrid, "budget", 20, onDemand(true)), byWords);
  EXPECT_EQ(loads, 0) << "no vector tables: nothing to compare with, no load";

  store.createVectorTables(4);
  store.addVector("vec_ocr", 1, {0, 0, 0, 1});
  store.addVector("vec_ocr", 2, {1, 0, 0, 0});
  EXPECT_EQ(run(SearchMode::semantic, "budget", 20, onDemand(false)), byWords);
  EXPECT_EQ(loads, 1);
  const std::vector<SearchHit> byMeaning = run(SearchMode::semantic, "budget", 20, onDemand(true));
  ASSERT_EQ(byMeaning.size(), 2u);
  EXPECT_EQ(byMeaning[0].capturedWallclock, 2);
  EXPECT_EQ(loads, 2);
}

TEST_F(SemanticSearchTest, NearestVectorsComeFirstWithPlainSnippets) {
  store.createVectorTables(4);
  const std::string longText(200, 'x');
  store.addScreen(1, "the offsite costs");
  store.addScreen(2, longText);
  store.addTranscript({.id = 3, .text = "numbers for next year"});
  const int64_t summary = store.addSummary("daily", 4, "A day of planning " + std::string(300, 'y'));
  store.addVector("vec_ocr", 1, {0.6f, 0.8f, 0, 0});
  store.addVector("vec_ocr", 2, {0, 0, 1, 0});
  store.addVector("vec_transcript", 3, {1, 0, 0, 0});
  store.addVector("vec_summary", summary, {0.8f, 0.6f, 0, 0});

  const std::vector<SearchHit> hits = run(SearchMode::semantic, "budget", 10, engine);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(kindsOf(hits), (std::vector{SearchHit::Kind::audio, SearchHit::Kind::summary, SearchHit::Kind::screen,
                                        SearchHit::Kind::screen}));
  EXPECT_FLOAT_EQ(hits[0].rank, 0.0f);
  EXPECT_NEAR(hits[1].rank, std::sqrt(0.04 + 0.36), 1e-6);  // Euclidean distance
  EXPECT_EQ(hits[0].snippet, "numbers for next year");
  EXPECT_EQ(hits[1].snippet.size(), 160u);
  EXPECT_EQ(hits[3].snippet, std::string(120, 'x'));
  EXPECT_EQ(hits[1].summaryId, summary);
  EXPECT_EQ(run(SearchMode::semantic, "budget", 2, engine).size(), 2u);
  EXPECT_EQ(run(SearchMode::semantic, "budget", 10, engine, "org.example.editor").size(), 2u);
}

TEST_F(SemanticSearchTest, ADeletedRowStillTakesANeighbourPlace) {
  store.createVectorTables(4);
  for (int64_t id = 1; id <= 60; ++id) {
    store.addScreen(id, "row " + std::to_string(id));
    store.addVector("vec_ocr", id, {1, static_cast<float>(id) / 1000, 0, 0});
  }
  for (int64_t id = 1; id <= 50; ++id) store.softDelete("ocr_observation", id);
  // k = 50 neighbours are taken first, all of them deleted.
  EXPECT_TRUE(run(SearchMode::semantic, "budget", 5, engine).empty());
}

// Vectors laid out in partitions are read partition by partition, at once; a table of a store
// from before the partitions is read by one statement until it is made anew. Both give the same
// hits: the k nearest of the whole table first, then deleted rows and rows outside the filters
// drop out, so that a filter never reaches past the k nearest: some of the app's rows and of the
// window's are among them, some are not.
TEST_F(SemanticSearchTest, PartitionsFindWhatOneStatementOverTheWholeTableFinds) {
  SearchFixtureStore older;
  store.createVectorTables(4);
  older.createUnpartitionedVectorTables(4);
  constexpr int64_t kStart = 1'700'000'000'000'000'000;  // ids are capture times
  constexpr int64_t kStep = 1'000'000'000;
  for (SearchFixtureStore* fixture : {&store, &older}) {
    for (int64_t i = 1; i <= 90; ++i) {
      const int64_t id = kStart + i * kStep;
      fixture->addScreen(id, "row " + std::to_string(i), i % 10 == 0 ? "org.example.mail" : "org.example.editor");
      // Distinct distances in an order unlike the ids'.
      fixture->addVector("vec_ocr", id, {1, static_cast<float>((i * 37) % 101) / 100, 0, 0});
      if (i % 7 == 0) fixture->softDelete("ocr_observation", id);
    }
    for (int64_t i = 1; i <= 20; ++i) {
      fixture->addTranscript({.id = i, .text = "line " + std::to_string(i)});
      fixture->addVector("vec_transcript", i, {1, 0, static_cast<float>(i) / 40, 0});
    }
  }
  EXPECT_EQ(store.db()->read([](DatabaseConnection& c) {
    return *c.scalar<int64_t>("SELECT count(DISTINCT " + std::string(EmbeddingStore::partitionColumn) + ") FROM vec_ocr");
  }), EmbeddingStore::partitions);

  const std::pair<const char*, SearchQuery> queries[] = {
      {"k = 50", {.text = "budget", .mode = SearchMode::semantic, .limit = 3}},
      {"k = 60", {.text = "budget", .mode = SearchMode::semantic, .limit = 12}},
      {"k = 150, every vector", {.text = "budget", .mode = SearchMode::semantic, .limit = 30}},
      {"app", {.text = "budget", .mode = SearchMode::semantic, .appBundleID = "org.example.mail", .limit = 12}},
      {"window",
       {.text = "budget", .mode = SearchMode::semantic, .since = kStart + 20 * kStep, .until = kStart + 30 * kStep,
        .limit = 12}},
      {"hybrid", {.text = "budget", .mode = SearchMode::hybrid, .limit = 5}},
  };
  for (const auto& [label, query] : queries) {
    SCOPED_TRACE(label);
    const std::vector<SearchHit> partitioned = SearchService(store.reader(), engine).search(query);
    EXPECT_FALSE(partitioned.empty());
    EXPECT_EQ(partitioned, SearchService(older.reader(), engine).search(query));
  }
}

// Equal distances rank in row order, also where the k nearest end: of 70 equal vectors the 50
// with the smallest ids are the neighbours, whichever partitions hold them.
TEST_F(SemanticSearchTest, EqualDistancesRankInRowOrderAcrossPartitions) {
  store.createVectorTables(4);
  for (int64_t id = 70; id >= 1; --id) {
    store.addScreen(id, "row");
    store.addVector("vec_ocr", id, {0, 1, 0, 0});
  }
  EXPECT_EQ(timesOf(run(SearchMode::semantic, "budget", 10, engine)),
            (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (int64_t id = 1; id <= 45; ++id) store.softDelete("ocr_observation", id);
  EXPECT_EQ(timesOf(run(SearchMode::semantic, "budget", 10, engine)), (std::vector<int64_t>{46, 47, 48, 49, 50}));
}

TEST_F(SemanticSearchTest, LimitZeroStillEmbedsAndReturnsNothing) {
  store.createVectorTables(4);
  store.addScreen(1, "budget");
  store.addVector("vec_ocr", 1, {1, 0, 0, 0});
  for (SearchMode mode : {SearchMode::semantic, SearchMode::hybrid}) EXPECT_TRUE(run(mode, "budget", 0, engine).empty());
  EXPECT_EQ(engine->calls, 2);
}

TEST_F(SemanticSearchTest, HybridFusesByReciprocalRank) {
  store.createVectorTables(4);
  store.addScreen(1, "budget review with finance");  // first by keyword and by meaning
  store.addScreen(2, "what the offsite will cost");   // found by meaning only
  store.addTranscript({.id = 3, .text = "the budget again"});  // keyword only
  store.addVector("vec_ocr", 1, {1, 0, 0, 0});
  store.addVector("vec_ocr", 2, {0.8f, 0.6f, 0, 0});
  store.addVector("vec_transcript", 3, {0, 0, 0, 1});

  const std::vector<SearchHit> hits = run(SearchMode::hybrid, "budget", 10, engine);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].capturedWallclock, 1);
  EXPECT_DOUBLE_EQ(hits[0].rank, -2.0 / 61);
  EXPECT_NEAR(hits[0].rank, -0.0328, 1e-4);
  EXPECT_EQ(hits[0].snippet, "«budget» review with finance");  // the keyword hit is kept
  // The transcript is 2nd by keyword (1/62) and 3rd by meaning (1/63); the second screen row is
  // 2nd by meaning only (1/62).
  EXPECT_EQ(hits[1].kind, SearchHit::Kind::audio);
  EXPECT_DOUBLE_EQ(hits[1].rank, -(1.0 / 62 + 1.0 / 63));
  EXPECT_EQ(hits[2].capturedWallclock, 2);
  EXPECT_DOUBLE_EQ(hits[2].rank, -1.0 / 62);
  EXPECT_EQ(hits[2].snippet, "what the offsite will cost");
  EXPECT_EQ(run(SearchMode::hybrid, "budget", 1, engine).size(), 1u);
}

TEST_F(SemanticSearchTest, HugeAndNegativeLimitsStayWithinWhatTheTablesAnswer) {
  store.createVectorTables(4);
  store.addScreen(1, "budget");
  store.addVector("vec_ocr", 1, {1, 0, 0, 0});
  for (SearchMode mode : {SearchMode::semantic, SearchMode::hybrid}) {
    EXPECT_EQ(run(mode, "budget", std::numeric_limits<int>::max(), engine).size(), 1u);
    EXPECT_TRUE(run(mode, "budget", -5, engine).empty());
  }
}

TEST_F(SemanticSearchTest, EngineAndVectorErrorsReachTheCaller) {
  store.createVectorTables(4);
  store.addScreen(1, "budget");
  EXPECT_THROW(run(SearchMode::semantic, "unknown text", 5, engine), std::runtime_error);
  const auto wrongSize = std::make_shared<FixedEmbeddingEngine>(
      std::map<std::string, std::vector<float>>{{"budget", {1, 0, 0}}});
  EXPECT_THROW(run(SearchMode::semantic, "budget", 5, wrongSize), DatabaseError);
}

TEST(SearchHitKindTest, RawValuesAreExact) {
  for (SearchHit::Kind kind : {SearchHit::Kind::screen, SearchHit::Kind::audio, SearchHit::Kind::summary}) {
    EXPECT_EQ(searchHitKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(toString(SearchHit::Kind::audio), "audio");
  EXPECT_EQ(searchHitKindFromString("Screen"), std::nullopt);
  EXPECT_EQ(searchHitKindFromString("video"), std::nullopt);
}

TEST(SearchHitTest, HitsDifferingOnlyInRankAreNotEqual) {
  const SearchHit a{.kind = SearchHit::Kind::audio, .capturedWallclock = 1, .snippet = "x", .rank = -1};
  SearchHit b = a;
  EXPECT_EQ(a, b);
  b.rank = -2;
  EXPECT_NE(a, b);
  const SearchQuery query{.text = "x", .mode = SearchMode::keyword, .limit = 5};
  EXPECT_FALSE(query.since || query.until || query.appBundleID);
}

}  // namespace
}  // namespace orlume
