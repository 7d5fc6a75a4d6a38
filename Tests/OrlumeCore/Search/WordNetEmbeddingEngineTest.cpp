// The lexical-semantic engine over the installed WordNet data: its guarantees (unit length,
// determinism, errors) and whether it really places related text nearer than unrelated text.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"
#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "SearchFixtureStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Search/WordNetLexicon.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

// Loading the lexicon takes a moment; every test reads the same one.
const WordNetEmbeddingEngine& engine() {
  static const std::shared_ptr<const WordNetEmbeddingEngine> shared = WordNetEmbeddingEngine::make("en");
  return *shared;
}

float similarity(std::string_view a, std::string_view b) { return VectorMath::dot(engine().embed(a), engine().embed(b)); }

TEST(WordNetEmbeddingEngineTest, NameCarriesTheDimension) {
  EXPECT_EQ(engine().name(), "wordnet3.0-lexical-semantic-v1-d1024");
  EXPECT_EQ(engine().dimensions(), 1024);
}

TEST(WordNetEmbeddingEngineTest, EveryNonBlankTextGivesADeterministicUnitVector) {
  for (const char* text : {"the", "Invoice #4521 due 2024-03-01", "!!!", "zxqvbn", "golden retriever",
                           "Schöne Grüße aus München", "dogs barking at the mailman"}) {
    const std::vector<float> vector = engine().embed(text);
    ASSERT_EQ(vector.size(), 1024u) << text;
    EXPECT_NEAR(std::sqrt(VectorMath::dot(vector, vector)), 1.0F, 1e-5) << text;
    EXPECT_EQ(vector, engine().embed(text)) << text;
  }
}

// Screen text brings new words all day; the vectors cached for them stay within a fixed number
// of bytes, whatever the number of words (a dictionary word's vector is large).
TEST(WordNetEmbeddingEngineTest, TheWordCacheStaysWithinItsBytes) {
  const std::shared_ptr<const WordNetLexicon> lexicon = WordNetLexicon::load(WordNetLexicon::defaultDirectory());
  const WordNetEmbeddingEngine fresh(lexicon, 1024);
  constexpr size_t kLimit = size_t{16} * 1024 * 1024;
  bool startedOver = false;
  for (uint32_t synset = 0; synset < lexicon->synsetCount() && !startedOver; synset += 7) {
    const size_t wordsBefore = fresh.cachedWords();
    const std::string word(lexicon->words(synset).front());
    if (word.find('_') != std::string::npos) continue;
    fresh.embed(word);
    startedOver = fresh.cachedWords() < wordsBefore;
    ASSERT_LE(fresh.cachedBytes(), kLimit);
  }
  EXPECT_TRUE(startedOver) << "the words never filled the cache";
}

TEST(WordNetEmbeddingEngineTest, BlankTextFails) {
  try {
    engine().embed(" \n\t ");
    ADD_FAILURE() << "embedded a blank text";
  } catch (const EmbeddingError& error) {
    EXPECT_EQ(error.code(), EmbeddingError::Code::emptyText);
  }
}

TEST(WordNetEmbeddingEngineTest, ThreadsEmbeddingAtOnceAgree) {
  const std::vector<float> expected = engine().embed("parliament debated the new tax law");
  std::vector<std::vector<float>> seen(4);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) {
      threads.emplace_back([&slot] { slot = engine().embed("parliament debated the new tax law"); });
    }
  }
  for (const auto& vector : seen) EXPECT_EQ(vector, expected);
}

TEST(WordNetEmbeddingEngineTest, InflectionsMeetTheirBaseForm) {
  EXPECT_GT(similarity("the children went swimming", "a child goes for a swim"), 0.6F);
}

TEST(WordNetEmbeddingEngineTest, OtherLanguagesAndMissingDataAreUnavailable) {
  const testing::TemporaryDirectory empty;
  for (const auto& [language, folder] : {std::pair{"fr", WordNetLexicon::defaultDirectory()},
                                         std::pair{"en", empty.path()}}) {
    try {
      WordNetEmbeddingEngine::make(language, folder);
      ADD_FAILURE() << language << " in " << folder;
    } catch (const EmbeddingError& error) {
      EXPECT_EQ(error.code(), EmbeddingError::Code::modelUnavailable);
    }
  }
}

TEST(WordNetEmbeddingEngineTest, SelfTestPhrasesRelatedCloserThanUnrelated) {
  const float related = similarity("the quarterly budget review", "discussing our financial forecast");
  const float unrelated = similarity("the quarterly budget review", "a photo of a golden retriever on the beach");
  EXPECT_GT(related, unrelated);
}

// Rows embedded by the jobs with the real engine are found by meaning, not only by shared words.
TEST(WordNetEmbeddingEngineTest, SemanticSearchFindsRowsByMeaning) {
  testing::SearchFixtureStore fixture;
  std::shared_ptr<const WordNetEmbeddingEngine> shared = WordNetEmbeddingEngine::make("en");
  const EmbeddingStore store(fixture.db());
  ASSERT_TRUE(store.prepare(*shared));
  fixture.addScreen(1, "Invoice overdue: please pay the outstanding bill");
  fixture.addScreen(2, "Photos from our hiking trip in the mountains");
  fixture.addTranscript({.id = 3, .text = "the puppy keeps barking at the neighbour's cat"});
  fixture.addSummary("day", 0, "Worked on the compiler and fixed several software bugs");
  auto queue = std::make_shared<JobQueue>(fixture.db());
  auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  JobWorker worker(queue, "embedding",
                   {{"embedding", std::make_shared<EmbeddingJobHandler>(shared, fixture.db(), governor)}});
  EmbeddingEnqueuer(store, queue, shared->name()).sweep(500);
  ASSERT_EQ(worker.drain(100), 4);

  const SearchService service(fixture.reader(), shared);
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      {"payment due", "Invoice"},
      {"dogs and animals", "puppy"},
      {"programming errors in code", "compiler"},
      {"walking in nature", "hiking"},
  };
  for (const auto& c : cases) {
    const auto hits = service.search(SearchQuery{.text = c.query, .mode = SearchMode::semantic, .limit = 4});
    ASSERT_FALSE(hits.empty()) << c.query;
    EXPECT_NE(hits.front().snippet.find(c.expected), std::string::npos) << c.query << " found " << hits.front().snippet;
  }
}

// Each case: a text, one about the same thing in other words, and one about something else.
// Nine of ten related pairs must score above their unrelated pair.
TEST(WordNetEmbeddingEngineTest, RelatedTextScoresAboveUnrelatedTextNineTimesInTen) {
  struct Triple {
    const char* text;
    const char* related;
    const char* unrelated;
  };
  const Triple triples[] = {
      {"my dog chased the cat up a tree", "puppies and kittens playing together", "the stock market fell sharply"},
      {"invoice payment overdue", "the bill has not been paid", "hiking trail in the mountains"},
      {"doctor appointment at the hospital", "see a physician about the illness", "guitar lessons for beginners"},
      {"fix the bug in the compiler", "debugging software code errors", "fresh vegetables at the farmers market"},
      {"booking a flight to Paris", "airline tickets and travel plans", "chemistry homework on molecules"},
      {"recipe for chocolate cake", "baking dessert in the oven", "quarterly tax filing deadline"},
      {"the team won the football match", "soccer game score and players", "installing a new kitchen sink"},
      {"heavy rain and thunderstorms tonight", "weather forecast predicts a storm", "learning to play the violin"},
      {"meeting with the lawyer about the contract", "legal agreement signed by attorneys",
       "planting tomatoes in the garden"},
      {"the car needs new tires", "automobile repair at the garage", "reading poetry in the library"},
      {"students taking a math exam", "school test in algebra", "ocean waves crashing on rocks"},
      {"salary raise and employee bonus", "wages and compensation for workers", "volcano eruption on the island"},
      {"buying groceries at the supermarket", "shopping for food and milk", "the telescope observed a galaxy"},
      {"train delayed at the station", "railway schedule and passengers", "painting a portrait with oil colors"},
      {"password reset for my account", "login credentials and security", "a wedding ceremony in the church"},
      {"the patient has a fever and cough", "symptoms of influenza infection", "building a wooden bookshelf"},
      {"concert tickets for the rock band", "music festival with live singers", "mortgage interest rates rise"},
      {"election results and voters", "the president won the campaign", "a recipe for pancakes"},
      {"cleaning the kitchen floor", "washing dishes and scrubbing the sink", "astronauts on the space station"},
      {"earthquake damaged many buildings", "disaster destroyed houses in the city", "a cup of hot coffee"},
      {"the baby is sleeping in the crib", "infant taking a nap", "spreadsheet with sales figures"},
      {"send the report by email", "message attached to the mail", "lions hunting on the savanna"},
      {"he broke his leg skiing", "injury to the bone on the slopes", "the orchestra performed a symphony"},
      {"translate the document into Spanish", "language translation of the text", "a thunderstorm over the sea"},
      {"the bank approved the loan", "borrowing money with credit", "a flock of birds flew south"},
      {"planting flowers in spring", "gardening with roses and tulips", "the server crashed overnight"},
      {"a movie about space aliens", "science fiction film at the cinema", "paying rent to the landlord"},
      {"the court sentenced the criminal", "judge and jury at the trial", "baking bread with yeast"},
      {"fishing boat on the lake", "catching trout with a rod", "the company hired new engineers"},
      {"knitting a wool sweater", "sewing clothes with yarn and needles", "the rocket launched into orbit"},
  };
  int wins = 0;
  std::string losses;
  for (const Triple& t : triples) {
    const float related = similarity(t.text, t.related);
    const float unrelated = similarity(t.text, t.unrelated);
    if (related > unrelated) {
      ++wins;
    } else {
      losses += std::string("\n  ") + t.text + " | " + t.related + " " + std::to_string(related) + " <= " +
                std::to_string(unrelated);
    }
  }
  const int total = static_cast<int>(std::size(triples));
  EXPECT_GE(wins * 10, total * 9) << wins << " of " << total << losses;
}

}  // namespace
}  // namespace orlume
