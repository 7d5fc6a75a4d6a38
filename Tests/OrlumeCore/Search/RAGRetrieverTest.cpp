#include "OrlumeCore/Search/RAGRetriever.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "FixedEmbeddingEngine.hpp"
#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using testing::FixedEmbeddingEngine;
using testing::SearchFixtureStore;

constexpr int64_t kHour = 3'600'000'000'000;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kWeekStart = 1'710'115'200'000'000'000;  // a Monday, 00:00 UTC

// Related entities and shared episodes the test decides; records what it was asked.
class FakeKnowledgeGraph final : public RAGRetriever::KnowledgeGraph {
 public:
  std::vector<RelatedEntity> relatedEntities(int64_t entityId, int64_t limit) const override {
    asked.push_back(entityId);
    EXPECT_EQ(limit, 5);
    const auto found = related.find(entityId);
    return found == related.end() ? std::vector<RelatedEntity>{} : found->second;
  }
  std::optional<std::string> firstSharedEpisodeRef(int64_t a, int64_t b) const override {
    const auto found = episodes.find({a, b});
    return found == episodes.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

  std::map<int64_t, std::vector<RelatedEntity>> related;
  std::map<std::pair<int64_t, int64_t>, std::string> episodes;
  mutable std::vector<int64_t> asked;
};

std::vector<std::string> textsOf(const std::vector<ContextBlock>& blocks) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].index, static_cast<int>(i) + 1) << "block numbers run 1 to n";
    texts.push_back(blocks[i].text);
  }
  return texts;
}

class RAGRetrieverTest : public ::testing::Test {
 protected:
  std::vector<ContextBlock> retrieve(const std::string& question, std::optional<int64_t> since,
                                     std::optional<int64_t> until, int limit = 12,
                                     SearchMode mode = SearchMode::hybrid,
                                     std::shared_ptr<const EmbeddingEngine> embedder = nullptr) {
    const auto reader = store.reader();
    return RAGRetriever(SearchService(reader, std::move(embedder)), reader, kg)
        .retrieve(question, since, until, limit, mode);
  }

  SearchFixtureStore store;
  std::shared_ptr<FakeKnowledgeGraph> kg = std::make_shared<FakeKnowledgeGraph>();
};

TEST(RAGRetrieverFtsQueryTest, KeepsLongWordsThatAreNotStopWordsQuotedAndJoinedByOr) {
  struct Case {
    const char* question;
    const char* query;
  };
  const Case cases[] = {
      {"What did we decide about the budget and invoice?", R"("decide" OR "budget" OR "invoice")"},
      {"Budget, BUDGET and budget's numbers", R"("budget" OR "numbers")"},
      {"Who talked to me about it?", ""},
      {"", ""},
      {"Café in Zürich — 2024 plans", R"("café" OR "zürich" OR "2024" OR "plans")"},
      {"\"quoted\" OR NOT* near:(x)", R"("quoted" OR "not" OR "near")"},
  };
  for (const Case& c : cases) EXPECT_EQ(RAGRetriever::ftsQuery(c.question), c.query) << c.question;
}

TEST_F(RAGRetrieverTest, WeeklySummaryLeadsCoversItsDaysAndTurnsSummaryHitsAndTheGraphOff) {
  const int64_t weekly = store.addSummary({.period = "weekly", .periodKey = "2024-W11", .start = kWeekStart,
                                           .end = kWeekStart + 7 * kDay, .text = "The budget was agreed on Tuesday.",
                                           .coverageRatio = 0.876, .gaps = "2h on Tue"});
  store.addSummary({.periodKey = "2024-03-12", .start = kWeekStart + kDay, .end = kWeekStart + 2 * kDay,
                    .text = "Budget talk."});
  // The week's first and last days touch its edges and are still covered by it.
  store.addSummary({.periodKey = "2024-03-11", .start = kWeekStart, .end = kWeekStart + kDay, .text = "Monday."});
  store.addSummary({.periodKey = "2024-03-17", .start = kWeekStart + 6 * kDay, .end = kWeekStart + 7 * kDay,
                    .text = "Sunday budget."});
  store.addSummary({.periodKey = "2024-03-13", .start = kWeekStart + 2 * kDay, .end = kWeekStart + 3 * kDay,
                    .text = "Budget talk again."});
  const int64_t before = store.addSummary(
      {.periodKey = "2024-03-10", .start = kWeekStart - kDay + kHour, .end = kWeekStart + kHour, .text = "Sunday."});
  store.addSummary({.periodKey = "2024-03-14", .start = kWeekStart + 3 * kDay, .end = kWeekStart + 4 * kDay});
  store.addScreen(kWeekStart + 5 * kHour, "budget review notes");
  store.addEntity(1, "Budget", "budget", 9);
  kg->related[1] = {{2, "Alice", 100}};

  const auto blocks = retrieve("what about the budget", kWeekStart, kWeekStart + 7 * kDay);
  EXPECT_EQ(textsOf(blocks), (std::vector<std::string>{
                                 "Weekly summary \u2014 2024-W11 \u00b7 coverage 87% \u00b7 capture gaps: 2h on Tue\n"
                                 "The budget was agreed on Tuesday.",
                                 "Daily summary \u2014 2024-03-10\nSunday.",
                                 "budget review notes"}));
  ASSERT_EQ(blocks.size(), 3u);
  Citation summaryCitation{Citation::Source::summary, kWeekStart, 7200, "The budget was agreed on Tuesday."};
  summaryCitation.summaryId = weekly;
  EXPECT_EQ(blocks[0].citation, summaryCitation);
  EXPECT_EQ(blocks[1].citation.summaryId, before);
  EXPECT_EQ(blocks[2].citation.source, Citation::Source::screen);
  EXPECT_EQ(blocks[2].citation.snippet, "budget review notes");
  EXPECT_TRUE(kg->asked.empty());
}

TEST_F(RAGRetrieverTest, SummariesAloneCanFillTheLimit) {
  for (int day = 0; day < 5; ++day) {
    store.addSummary({.periodKey = "d" + std::to_string(day), .start = kWeekStart + day * kDay,
                      .end = kWeekStart + (day + 1) * kDay, .text = "Day " + std::to_string(day) + " budget."});
  }
  store.addScreen(kWeekStart + kHour, "budget sheet");
  EXPECT_EQ(textsOf(retrieve("budget", kWeekStart, kWeekStart + 7 * kDay, 3)),
            (std::vector<std::string>{"Daily summary \u2014 d4\nDay 4 budget.", "Daily summary \u2014 d3\nDay 3 budget.",
                                      "Daily summary \u2014 d2\nDay 2 budget."}));
}

TEST_F(RAGRetrieverTest, ASearchThatFindsNothingBrowsesTheWindowOneScreenLinePerHour) {
  const int64_t hour = kWeekStart + 10 * kHour;
  store.addScreen(hour + 1, "short");
  store.addScreen(hour + 2, "the longest line of that hour");
  store.addScreen(hour + kHour, "next hour");
  store.addScreen(hour + 5 * kHour, "outside the window");
  store.addTranscript({.id = hour + kHour, .text = "said at the same time"});
  store.addTranscript({.id = hour + 30 * 60'000'000'000LL, .text = "said in between"});

  const auto blocks = retrieve("zebra crossings", hour, hour + 2 * kHour);
  EXPECT_EQ(textsOf(blocks), (std::vector<std::string>{"next hour", "said at the same time", "said in between",
                                                       "the longest line of that hour"}));
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].citation.momentId, hour + kHour);
  EXPECT_EQ(blocks[1].citation.source, Citation::Source::audio);
  EXPECT_EQ(blocks[1].citation.audioSegmentId, SearchFixtureStore::kSegmentId);

  EXPECT_EQ(textsOf(retrieve("zebra crossings", hour, hour + 2 * kHour, 2)),
            (std::vector<std::string>{"next hour", "said at the same time"}));
  EXPECT_TRUE(retrieve("zebra crossings", std::nullopt, std::nullopt).empty());
}

TEST_F(RAGRetrieverTest, CutsCountUserPerceivedCharacters) {
  const auto repeated = [](const std::string& character, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += character;
    return text;
  };
  // Two bytes; an emoji with a skin-tone modifier (two scalars, eight bytes); a flag (two scalars).
  for (const std::string character : {"\u00e9", "\U0001F44D\U0001F3FD", "\U0001F1E9\U0001F1EA"}) {
    SearchFixtureStore rows;
    rows.addSummary({.periodKey = "2024-03-12", .start = kWeekStart, .end = kWeekStart + kDay,
                     .text = repeated(character, 1300)});
    const auto reader = rows.reader();
    const RAGRetriever retriever(SearchService(reader, nullptr), reader, nullptr);
    const auto blocks = retriever.retrieve("zebra", kWeekStart, kWeekStart + kDay, 12, SearchMode::keyword);
    ASSERT_EQ(blocks.size(), 1u) << character;
    EXPECT_EQ(blocks[0].text, "Daily summary \u2014 2024-03-12\n" + repeated(character, 1200)) << character;
    EXPECT_EQ(blocks[0].citation.snippet, repeated(character, 220)) << character;

    // A browsed screen line keeps its first 400 characters.
    const int64_t later = kWeekStart + 3 * kDay;
    rows.addScreen(later, repeated(character, 450));
    const auto browsed = retriever.retrieve("zebra", later, later + kHour, 12, SearchMode::keyword);
    ASSERT_EQ(browsed.size(), 1u) << character;
    EXPECT_EQ(browsed[0].text, repeated(character, 400)) << character;
  }
}

TEST_F(RAGRetrieverTest, HitsBecomeBlocksWithoutHighlightMarks) {
  store.addScreen(kWeekStart, "the invoice total is due", "org.example.mail", "chunk-1#4");
  store.addTranscript({.id = kWeekStart + kHour, .text = "send the invoice tomorrow"});
  const int64_t summaryId = store.addSummary("weekly", kWeekStart + 2 * kHour, "Payments were sent.");

  const auto blocks = retrieve("invoice", std::nullopt, std::nullopt, 12, SearchMode::keyword);
  ASSERT_EQ(blocks.size(), 2u);
  for (const ContextBlock& block : blocks) {
    EXPECT_EQ(block.text.find("\u00ab"), std::string::npos) << block.text;
    EXPECT_EQ(block.citation.snippet.find("\u00bb"), std::string::npos) << block.citation.snippet;
  }
  const bool screenFirst = blocks[0].citation.source == Citation::Source::screen;
  const Citation& screen = blocks[screenFirst ? 0 : 1].citation;
  const Citation& audio = blocks[screenFirst ? 1 : 0].citation;
  EXPECT_EQ(screen.source, Citation::Source::screen);
  EXPECT_EQ(screen.momentId, kWeekStart);
  EXPECT_EQ(screen.frameLocator, "chunk-1#4");
  EXPECT_EQ(screen.capturedWallclock, kWeekStart);
  EXPECT_EQ(screen.tzOffset, 3600);
  EXPECT_EQ(audio.source, Citation::Source::audio);
  EXPECT_EQ(audio.audioSegmentId, SearchFixtureStore::kSegmentId);
  EXPECT_EQ(audio.momentId, std::nullopt);

  const auto summaryBlocks = retrieve("payments", std::nullopt, std::nullopt, 12, SearchMode::keyword);
  ASSERT_EQ(summaryBlocks.size(), 1u);
  EXPECT_EQ(summaryBlocks[0].text, "Weekly summary: Payments were sent.");
  EXPECT_EQ(summaryBlocks[0].citation.summaryId, summaryId);
  EXPECT_EQ(summaryBlocks[0].citation.source, Citation::Source::summary);
}

TEST_F(RAGRetrieverTest, AScreenReadAgainAndAgainGivesOneBlockForEachDifferentText) {
  // A screen left open is read on every capture: the same words, sometimes broken differently.
  store.addScreen(kWeekStart, "the invoice total is due Friday");
  store.addScreen(kWeekStart + 1'000'000'000, "the invoice total\nis due Friday");
  store.addScreen(kWeekStart + 2'000'000'000, "  the invoice total is due Friday ");
  store.addScreen(kWeekStart + 3'000'000'000, "the invoice total is due Monday");
  store.addScreen(kWeekStart + 4'000'000'000, "The invoice total is due Friday");
  store.addTranscript({.id = kWeekStart + kHour, .text = "the invoice total is due Friday"});

  const auto blocks = retrieve("invoice", std::nullopt, std::nullopt, 12, SearchMode::keyword);
  // Case tells texts apart; line breaks and spaces do not. What was heard and what was seen
  // read the same and are kept once.
  const std::set<std::string> copies{"the invoice total is due Friday", "the invoice total\nis due Friday",
                                     "  the invoice total is due Friday "};
  const auto texts = textsOf(blocks);
  EXPECT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return copies.contains(t); }), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "the invoice total is due Monday"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "The invoice total is due Friday"), 1);
}

TEST_F(RAGRetrieverTest, KnowledgeGraphLinesForAtMostTwoNamedEntities) {
  store.addEntity(1, "Alice Smith", "alice smith", 10);
  store.addEntity(2, "Bob", "bob", 3);
  store.addEntity(3, "Carol", "carol", 20);
  store.addEntity(4, "Al", "al", 50);
  kg->related[1] = {{7, "Dave", 555}, {8, "Erin", 444}};
  kg->episodes[{1, 7}] = "p:12";

  const auto blocks = retrieve("What did Alice  Smith tell Bob?", std::nullopt, std::nullopt);
  EXPECT_EQ(textsOf(blocks),
            std::vector<std::string>{"Knowledge graph: \"Alice Smith\" co-occurred in your history with Dave, Erin."});
  ASSERT_EQ(blocks.size(), 1u);
  Citation expected{Citation::Source::episode, 555, 0, "Alice Smith \u2014 discussed with Dave, Erin"};
  expected.episodeRef = "p:12";
  EXPECT_EQ(blocks[0].citation, expected);
  EXPECT_EQ(kg->asked, (std::vector<int64_t>{1, 2}));
}

// A name read off the screen is text to find, not a pattern: its "%" and "_" match only themselves.
TEST_F(RAGRetrieverTest, AStoredNameWithPatternCharactersMatchesOnlyItself) {
  store.addEntity(1, "Q_3 Team", "q_3 team", 10);
  store.addEntity(2, "50% Club", "50% club", 5);
  kg->related[1] = {{7, "Budget review", 555}};
  kg->related[2] = {{8, "Lisbon", 444}};
  EXPECT_EQ(textsOf(retrieve("What did the qa3 team and the 50 sea club decide?", std::nullopt, std::nullopt)),
            std::vector<std::string>{});
  EXPECT_EQ(textsOf(retrieve("What did the Q_3 Team decide?", std::nullopt, std::nullopt)),
            std::vector<std::string>{
                "Knowledge graph: \"Q_3 Team\" co-occurred in your history with Budget review."});
}

// A question names a person the ways the store joins sightings to them.
TEST_F(RAGRetrieverTest, AQuestionFindsAPersonByAGivenNameAnInitialOrAMisreadName) {
  store.addEntity(1, "Helga Sorensen", "helga sorensen", 10);
  store.addEntity(2, "Beatriz Almagro", "beatriz almagro", 4);
  store.addEntity(3, "Ravi Shankar", "ravi shankar", 3);
  store.addEntity(4, "Ravi Sharma", "ravi sharma", 2);
  kg->related[1] = {{7, "Budget review", 555}};
  kg->related[2] = {{8, "Lisbon", 444}};
  kg->related[3] = {{9, "Acme", 333}};
  kg->related[4] = {{10, "Orion", 222}};
  const std::string helga = "Knowledge graph: \"Helga Sorensen\" co-occurred in your history with Budget review.";
  const std::string beatriz = "Knowledge graph: \"Beatriz Almagro\" co-occurred in your history with Lisbon.";
  const std::string shankar = "Knowledge graph: \"Ravi Shankar\" co-occurred in your history with Acme.";
  const std::string sharma = "Knowledge graph: \"Ravi Sharma\" co-occurred in your history with Orion.";
  const struct {
    const char* question;
    std::vector<std::string> blocks;
  } cases[] = {
      {"What did Helga decide?", {helga}},
      {"notes from H. Sorensen", {helga}},
      {"What did Beatriz Almagrff and Helga say?", {helga, beatriz}},  // most mentioned first
      {"Was Ravi there?", {shankar, sharma}},
      {"Was Ravi Sharma there?", {sharma}},
      {"What about Sorensen?", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textsOf(retrieve(c.question, std::nullopt, std::nullopt)), c.blocks) << c.question;
  }
}

// The keyword half of a hybrid search gets the query expression and the meaning half the
// question as asked; a question of only common words is still looked for by meaning.
TEST_F(RAGRetrieverTest, TheMeaningHalfEmbedsTheQuestionEvenWithoutKeywords) {
  store.addScreen(kWeekStart, "quarterly planning board");
  store.createVectorTables(4);
  store.addVector("vec_ocr", kWeekStart, {1, 0, 0, 0});
  auto embedder = std::make_shared<FixedEmbeddingEngine>(
      std::map<std::string, std::vector<float>>{{"What did we do?", {1, 0, 0, 0}}});

  EXPECT_EQ(textsOf(retrieve("What did we do?", std::nullopt, std::nullopt, 12, SearchMode::hybrid, embedder)),
            std::vector<std::string>{"quarterly planning board"});
  EXPECT_EQ(embedder->calls, 1);
  EXPECT_TRUE(retrieve("What did we do?", std::nullopt, std::nullopt, 12, SearchMode::keyword, embedder).empty());
  EXPECT_EQ(embedder->calls, 1);
}

}  // namespace
}  // namespace orlume
