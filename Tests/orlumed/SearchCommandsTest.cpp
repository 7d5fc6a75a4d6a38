// "search" run in-process on small stores: the usage rule, the argument scan, the header and
// hit lines, typed operators that stay words, and a store that does not exist.
#include "orlumed/SearchCommands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kDay = 86'400'000'000'000;
const std::string kUsage = "usage: orlumed search \"<terms>\" [--since-days N] [--limit N] [dbpath]\n";

class SearchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { db = OrlumeStore::openWriter(database, std::nullopt); }

  void screen(int64_t at, const std::string& text, const std::optional<std::string>& app) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?, 0, ?, 0)", at, at);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id) VALUES (?, ?, 0, ?, 3600, ?, ?)",
                at, at, at, text, app);
    });
  }
  void transcript(int64_t at, const std::string& text, const std::string& source) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT OR IGNORE INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (1, ?, 0, 1, 0)", source);
      c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "source) VALUES (?, 1, 0, ?, 0, ?, ?)",
                at, at, text, source);
    });
  }
  void summary(int64_t at, const std::string& period, const std::string& text) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
                "VALUES (?, ?, ?, ?, -3600, ?)", period, period + std::to_string(at), at, at + kDay, text);
    });
  }

  CommandHarness::Result ask(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ask");
    return harness.run(arguments);
  }

  CommandHarness::Result search(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "search");
    return harness.run(arguments);
  }

  CommandHarness harness;
  fs::path database = harness.home() / "store.sqlite";
  std::shared_ptr<DatabasePool> db;
};

TEST_F(SearchCommandsTest, NoTermsPrintTheUsage) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--limit", "5"}, {"--since-days", "2", "--limit", "3"}, {""}}) {
    const CommandHarness::Result result = search(arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, kUsage);
  }
}

TEST_F(SearchCommandsTest, PrintsOneLinePerHitLabelledByItsKind) {
  const int64_t t = 1'710'255'600'000'000'000;  // 2024-03-12 15:00 UTC
  screen(t, "the budget spreadsheet", "org.example.sheets");
  screen(t + 1, "budget", std::nullopt);
  transcript(t + 2, "first line\nthe budget again", "microphone");
  summary(t + 3, "weekly", "A week of budget work.");
  const CommandHarness::Result result = search({"budget", database.string()});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err, "");
  std::istringstream lines(result.out);
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "search: 4 hit(s) for \"budget\"");
  std::vector<std::string> rest;
  for (std::string line; std::getline(lines, line);) rest.push_back(line);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "  2024-03-12 14:00  [weekly wrap-up]  A week of «budget» work.",
                      "  2024-03-12 15:00  [audio/microphone]  first line the «budget» again",
                      "  2024-03-12 16:00  [org.example.sheets]  the «budget» spreadsheet",
                      "  2024-03-12 16:00  [screen]  «budget»",
                  }));
}

TEST_F(SearchCommandsTest, LongSnippetsAreCutAt160Characters) {
  std::string text = "budget";
  for (int i = 0; i < 11; ++i) text += " " + std::string(19, static_cast<char>('a' + i)) + "é";
  screen(1, text, "app");
  const std::string out = search({"budget", database.string()}).out;
  const std::string line = out.substr(out.find('\n') + 1);
  const std::string prefix = "  1970-01-01 01:00  [app]  ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string snippet = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  std::string expected = "«budget»";
  for (int i = 0; expected.size() < 400; ++i) expected += " " + std::string(19, static_cast<char>('a' + i)) + "é";
  // 160 characters: the marks and the accented letters count once each.
  size_t characters = 0;
  size_t cut = 0;
  for (; cut < expected.size() && characters < 160; ++characters) {
    cut += (static_cast<unsigned char>(expected[cut]) < 0x80) ? 1 : (static_cast<unsigned char>(expected[cut]) < 0xE0 ? 2 : 3);
  }
  EXPECT_EQ(snippet, expected.substr(0, cut));
}

// Two windows' words on one row are parted by a tab in the stored screen text; printed raw it
// opened a wide gap. Search lines, ask's sources and its local answer show the break as the app
// does.
TEST_F(SearchCommandsTest, AColumnBreakReadsAsTheAppShowsIt) {
  const int64_t t = 1'710'255'600'000'000'000;  // 2024-03-12 15:00 UTC
  const struct {
    const char* text;
    const char* term;
    const char* shown;
  } cases[] = {
      {"budget\tPerpetua Lindqvist", "budget", "\u00abbudget\u00bb | Perpetua Lindqvist"},
      {"roadmap  \t  Perpetua", "roadmap", "\u00abroadmap\u00bb | Perpetua"},
      {"orchid\n\tPerpetua", "orchid", "\u00aborchid\u00bb | Perpetua"},
      {"quarry  Perpetua", "quarry", "\u00abquarry\u00bb  Perpetua"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) screen(t + static_cast<int64_t>(i), cases[i].text, "app");
  for (const auto& c : cases) {
    EXPECT_EQ(search({c.term, database.string()}).out.substr(std::string("search: 1 hit(s) for \"\"").size() +
                                                             std::string(c.term).size() + 1),
              std::string("  2024-03-12 16:00  [app]  ") + c.shown + "\n")
        << c.text;
  }
  const CommandHarness::Result answer = ask({"budget?", database.string()});
  EXPECT_EQ(answer.out.find('\t'), std::string::npos) << answer.out;
  EXPECT_NE(answer.out.find("\u2022 [1] budget | Perpetua Lindqvist\n"), std::string::npos) << answer.out;
  EXPECT_NE(answer.out.find(" \u2014 budget | Perpetua Lindqvist\n"), std::string::npos) << answer.out;
}

TEST_F(SearchCommandsTest, SinceDaysBoundsTheSearchAndShowsInTheHeader) {
  const int64_t now = CaptureClock::wallclockNanosNow();
  transcript(now - kDay, "roadmap yesterday", "system");
  transcript(now - 8 * kDay, "roadmap last week", "system");
  transcript(now - 2 * kDay, "roadmap two days ago", "system");
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
  };
  for (const Case& c : std::vector<Case>{
           {{"roadmap", "--since-days", "7", database.string()}, "search: 2 hit(s) for \"roadmap\" in last 7.0 day(s)"},
           {{"roadmap", database.string(), "--since-days", "1.5"}, "search: 1 hit(s) for \"roadmap\" in last 1.5 day(s)"},
           {{"roadmap", "--since-days", "soon", database.string()}, "search: 3 hit(s) for \"roadmap\""},
           {{"roadmap", "--since-days", " 7", database.string()}, "search: 3 hit(s) for \"roadmap\""},
           {{"roadmap", database.string(), "--since-days"}, "search: 3 hit(s) for \"roadmap\""},
       }) {
    const CommandHarness::Result result = search(c.arguments);
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.header);
  }
  const CommandHarness::Result huge = search({"roadmap", "--since-days", "1e300", database.string()});
  EXPECT_EQ(huge.status, exitUsage);
  EXPECT_EQ(huge.out, "");
  EXPECT_NE(huge.err.find("--since-days"), std::string::npos);
}

TEST_F(SearchCommandsTest, LimitFlagRules) {
  for (int64_t i = 1; i <= 25; ++i) screen(i, "standup notes", "app");
  struct Case {
    std::vector<std::string> arguments;
    size_t hits;
  };
  for (const Case& c : std::vector<Case>{
           {{"standup", database.string()}, 20},
           {{"standup", "--limit", "5", "--limit", "7", database.string()}, 7},
           {{"standup", "--limit", "+3", database.string()}, 3},
           {{"standup", "--limit", "1", database.string()}, 1},
           {{"standup", "--limit", "99999999999999", database.string()}, 25},
       }) {
    const CommandHarness::Result result = search(c.arguments);
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_EQ(result.out.rfind("search: " + std::to_string(c.hits) + " hit(s)", 0), 0u) << result.out;
  }
  // A limit that is no count of hits is a usage error, never a quiet search for 20 (or none).
  struct Refused {
    std::vector<std::string> arguments;
    std::string reason;
  };
  for (const Refused& c : std::vector<Refused>{
           {{"standup", "--limit", "abc", database.string()}, "--limit abc"},
           {{"standup", "--limit", "", database.string()}, "--limit "},
           {{"standup", "--limit", "0", database.string()}, "--limit 0"},
           {{"standup", "--limit", "-1", database.string()}, "--limit -1"},
           {{"standup", "--limit", "5", "--limit", "5x", database.string()}, "--limit 5x"},
           {{"standup", "--limit", "99999999999999999999", database.string()}, "--limit 99999999999999999999"},
           {{"standup", database.string(), "--limit"}, "--limit needs a number"},
       }) {
    const CommandHarness::Result result = search(c.arguments);
    EXPECT_EQ(result.status, exitUsage) << c.reason;
    EXPECT_EQ(result.out, "") << c.reason;
    EXPECT_EQ(result.err.rfind("search: " + c.reason, 0), 0u) << result.err;
    EXPECT_TRUE(result.err.ends_with(kUsage)) << result.err;
  }
}

// Unquoted words after the terms are more terms: only a file that is there, named last, is a
// database. Before, "Thursday" was taken for a database that did not exist.
TEST_F(SearchCommandsTest, WordsAfterTheTermsSearchTooUnlessTheLastNamesADatabaseFile) {
  fs::create_directories(harness.defaultDatabase().parent_path());
  auto defaultStore = OrlumeStore::openWriter(harness.defaultDatabase(), std::nullopt);
  defaultStore->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (1, 0, 1, 0)");
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (1, 1, 0, 1, 0, 'Bluefin rollout moves to Thursday')");
  });
  screen(1, "Bluefin rollout notes", "app");
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
  };
  for (const Case& c : std::vector<Case>{
           {{"Bluefin", "rollout", "Thursday"}, "search: 1 hit(s) for \"Bluefin rollout Thursday\""},
           {{"Bluefin", "--limit", "5", "rollout", "Thursday"}, "search: 1 hit(s) for \"Bluefin rollout Thursday\""},
           {{"Bluefin rollout", database.string()}, "search: 1 hit(s) for \"Bluefin rollout\""},
           {{"Bluefin", "rollout", database.string(), "--limit", "5"}, "search: 1 hit(s) for \"Bluefin rollout\""},
           {{"Bluefin", (harness.home() / "missing.sqlite").string()},
            "search: 0 hit(s) for \"Bluefin " + (harness.home() / "missing.sqlite").string() + "\""},
           {{"Bluefin", harness.home().string()}, "search: 0 hit(s) for \"Bluefin " + harness.home().string() + "\""},
       }) {
    const CommandHarness::Result result = search(c.arguments);
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.header);
  }
  EXPECT_FALSE(fs::exists(harness.home() / "missing.sqlite"));
}

TEST_F(SearchCommandsTest, TypedOperatorsAreWordsNotSyntax) {
  screen(1, "meet near the door, NOT the window", "app");
  struct Case {
    const char* terms;
    size_t hits;
  };
  for (const Case& c : {Case{"\"", 0}, Case{"*", 0}, Case{"-", 0}, Case{":", 0}, Case{"NEAR", 1}, Case{"NOT door", 1},
                        Case{"AND", 0}, Case{"door OR", 0}, Case{"door -window", 1}, Case{"the", 1}}) {
    const CommandHarness::Result result = search({c.terms, database.string()});
    EXPECT_EQ(result.status, exitSuccess) << c.terms << ": " << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "search: " + std::to_string(c.hits) + " hit(s) for \"" + c.terms + "\"");
  }
}

TEST_F(SearchCommandsTest, WithoutAGivenDatabaseAMissingDefaultOneIsNotCreated) {
  screen(1, "orchid", "app");
  const CommandHarness::Result result = search({"orchid", "elsewhere.sqlite"});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("orlumed search: "), std::string::npos);
  EXPECT_FALSE(fs::exists(harness.defaultDatabase()));
}

// Sound is searched once it is transcribed: with no speech model yet, a search that finds
// nothing says how much recorded sound waits, and says nothing once the model is in place.
TEST_F(SearchCommandsTest, NoHitsSayHowMuchRecordedSoundWaitsForTheMissingSpeechModel) {
  constexpr int64_t kMinute = 60'000'000'000;
  const int64_t t = 1'710'255'600'000'000'000;
  const auto segment = [&](int64_t id, const char* source, int64_t start, int64_t minutes, bool transcribed) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                "ended_wallclock, duration_ms, file_path, transcribed) VALUES (?, ?, 0, ?, 0, ?, ?, ?, ?)",
                id, source, start, start + minutes * kMinute, minutes * 60'000, "audio/" + std::to_string(id) + ".caf",
                transcribed);
    });
  };
  // Both channels record the same 30 minutes; a later 12 minutes are transcribed already.
  segment(1, "microphone", t, 30, false);
  segment(2, "system", t, 30, false);
  segment(3, "microphone", t + 60 * kMinute, 12, true);
  screen(t, "the budget spreadsheet", "app");
  harness.environment["ORLUME_SPEECH_MODEL"] = "test,5," + std::string(40, 'a');

  const CommandHarness::Result waiting = search({"orchid", database.string()});
  EXPECT_EQ(waiting.status, exitSuccess) << waiting.err;
  EXPECT_EQ(waiting.out,
            "search: 0 hit(s) for \"orchid\"\n"
            "  30 minutes of recorded sound wait for transcription until the speech model is downloaded; nothing "
            "said in it can be found yet.\n");
  // Hits are hits: the note only explains an empty result.
  EXPECT_EQ(search({"budget", database.string()}).out.find("recorded sound"), std::string::npos);

  const fs::path model = harness.home() / "models" / "test" / "ggml-test.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "model";
  EXPECT_EQ(search({"orchid", database.string()}).out, "search: 0 hit(s) for \"orchid\"\n");
}

TEST_F(SearchCommandsTest, EncryptedStoreOpensWithTheStoredKey) {
  const fs::path encrypted = harness.home() / "sealed.sqlite";
  auto sealed = OrlumeStore::openWriter(encrypted, harness.keyStore->loadOrCreate());
  sealed->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (5, 0, 5, 0)");
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (5, 5, 0, 5, 0, 'sealed orchid')");
  });
  const CommandHarness::Result result = search({"orchid", encrypted.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out, "search: 1 hit(s) for \"orchid\"\n  1970-01-01 00:00  [screen]  sealed «orchid»\n");
}

TEST_F(SearchCommandsTest, AskWithoutAQuestionPrintsItsUsage) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"--since-days", "2", "--model", "m"}, {""}, {"--model"}}) {
    const CommandHarness::Result result = ask(arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, "usage: orlumed ask \"<question>\" [--since-days N] [--model slug] [dbpath]\n");
  }
}

TEST_F(SearchCommandsTest, AskWithoutAModelKeyAnswersLocallyWithItsSources) {
  const int64_t t = 1'710'255'600'000'000'000;  // 2024-03-12 15:00 UTC
  screen(t, "the budget spreadsheet", "org.example.sheets");
  const CommandHarness::Result result = ask({"budget?", database.string()});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.err,
            "ask: no Fireworks key (Secret Service keyring cc.zunt.orlume/fireworks-api-key or $FIREWORKS_API_KEY) "
            "\u2014 answering locally\n");
  EXPECT_EQ(result.out,
            "\n(Answered locally \u2014 couldn't use the model: no model configured. Most relevant captured context:)\n"
            "\u2022 [1] the budget spreadsheet\n\n"
            "Sources:\n"
            "  \u2713 [1] screen @ 2024-03-12 16:00 \u2014 the budget spreadsheet\n"
            "\n\u26a0\ufe0f  answered locally (no model configured) \u2014 cloud synthesis not used\n");
}

// The question shares no word with the screen text; only the vectors bring them together. An
// engine whose model cannot be loaded leaves the question to words, without a word about it.
TEST_F(SearchCommandsTest, AskFindsByMeaningWhenTheEmbeddingEngineLoads) {
  const int64_t t = 1'710'255'600'000'000'000;  // 2024-03-12 15:00 UTC
  screen(t, "the budget spreadsheet", "org.example.sheets");
  const auto engine = std::make_shared<HashingEmbeddingEngine>(
      "hash-d4", 4, std::map<std::string, std::vector<float>>{{"what did the offsite cost?", {1, 0, 0, 0}}});
  EmbeddingStore(db).prepare(*engine);
  db->write([&](DatabaseConnection& c) {
    EmbeddingStore::insert(EmbeddingStore::Source::ocr, t, VectorMath::blob(std::vector<float>{1, 0, 0, 0}), c);
  });
  int loads = 0;

  harness.makeEmbeddingEngine = [&]() -> std::shared_ptr<const EmbeddingEngine> {
    ++loads;
    return engine;
  };
  const CommandHarness::Result found = ask({"what did the offsite cost?", database.string()});
  EXPECT_EQ(found.status, exitSuccess);
  EXPECT_NE(found.out.find("[1] screen @ 2024-03-12 16:00 \u2014 the budget spreadsheet\n"), std::string::npos)
      << found.out;

  harness.makeEmbeddingEngine = [&]() -> std::shared_ptr<const EmbeddingEngine> {
    ++loads;
    throw EmbeddingError::modelUnavailable("no lexicon");
  };
  const CommandHarness::Result byWords = ask({"what did the offsite cost?", database.string()});
  EXPECT_EQ(byWords.status, exitSuccess);
  EXPECT_TRUE(byWords.out.starts_with("\nI couldn't find anything in your captured history about that.\n"))
      << byWords.out;
  EXPECT_EQ(byWords.err.find("embedding"), std::string::npos) << byWords.err;
  EXPECT_EQ(loads, 2);
}

TEST_F(SearchCommandsTest, AskThatFindsNothingSaysSoAndShowsItsWindow) {
  const CommandHarness::Result plain = ask({"orchids", database.string()});
  EXPECT_EQ(plain.status, exitSuccess);
  EXPECT_EQ(plain.out,
            "\nI couldn't find anything in your captured history about that.\n\n"
            "\n\u26a0\ufe0f  answered locally (no matching captured context) \u2014 cloud synthesis not used\n");

  // A bare "--since-days" is no bound, so the question's own time phrase scopes it.
  const CommandHarness::Result scoped = ask({"orchids yesterday", database.string(), "--since-days"});
  EXPECT_EQ(scoped.status, exitSuccess);
  EXPECT_TRUE(scoped.out.starts_with("ask: rag: temporal window yesterday"));
  EXPECT_NE(scoped.out.find("\n\n(scoped to yesterday"), std::string::npos) << scoped.out;
  EXPECT_NE(scoped.out.find("in that period (yesterday"), std::string::npos) << scoped.out;

  const CommandHarness::Result bounded = ask({"orchids yesterday", "--since-days", "3", database.string()});
  EXPECT_EQ(bounded.out.find("scoped"), std::string::npos) << bounded.out;
}

// Only "store.sqlite" is a database file here.
bool onlyTheStore(const std::string& word) { return word == "store.sqlite"; }

TEST(SearchArgumentsTest, AskArgumentScan) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> text;
    std::optional<double> sinceDays;
    std::string model;
    std::optional<std::string> databasePath;
  };
  const Case cases[] = {
      {{"q"}, "q", std::nullopt, "env/model", std::nullopt},
      {{"q", "a.sqlite", "store.sqlite"}, "q a.sqlite", std::nullopt, "env/model", "store.sqlite"},
      {{"what", "did", "Priya", "say"}, "what did Priya say", std::nullopt, "env/model", std::nullopt},
      {{"q", "--model"}, "q", std::nullopt, "env/model", std::nullopt},
      {{"--model", "x/1", "q", "--model", "x/2"}, "q", std::nullopt, "x/2", std::nullopt},
      {{"q", "--since-days", "2.5", "--since-days", "bad"}, "q", std::nullopt, "env/model", std::nullopt},
      {{"q", "--since-days", "2.5"}, "q", 2.5, "env/model", std::nullopt},
      {{"q", "--since-days", "2.5", "--since-days"}, "q", 2.5, "env/model", std::nullopt},
      {{"--verbose", "q"}, "--verbose q", std::nullopt, "env/model", std::nullopt},
  };
  for (const Case& c : cases) {
    const AskSettings settings = scanAskArguments(c.arguments, "env/model", onlyTheStore);
    EXPECT_EQ(settings.text, c.text);
    EXPECT_EQ(settings.sinceDays, c.sinceDays);
    EXPECT_EQ(settings.model, c.model);
    EXPECT_EQ(settings.databasePath, c.databasePath);
  }
}

TEST(SearchArgumentsTest, TheTermsTakeEveryPlainWordButALastOneThatNamesADatabase) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> text;
    std::optional<std::string> databasePath;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"Bluefin", "rollout", "Thursday"}, "Bluefin rollout Thursday", std::nullopt},
      {{"Bluefin rollout", "store.sqlite"}, "Bluefin rollout", "store.sqlite"},
      {{"Bluefin", "store.sqlite", "Thursday"}, "Bluefin store.sqlite Thursday", std::nullopt},
      {{"store.sqlite"}, "store.sqlite", std::nullopt},  // the terms come first
      {{"Bluefin", "store.sqlite", "--since-days", "2"}, "Bluefin", "store.sqlite"},
      {{"", "Bluefin", ""}, "Bluefin", std::nullopt},
      {{"", ""}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const SearchSettings settings = scanSearchArguments(c.arguments, onlyTheStore);
    EXPECT_EQ(settings.text, c.text);
    EXPECT_EQ(settings.databasePath, c.databasePath);
  }
}

TEST(SearchArgumentsTest, ADatabaseFileIsAFileThatHoldsSomething) {
  testing::TemporaryDirectory folder;
  const fs::path store = folder / "store.sqlite";
  const fs::path empty = folder / "empty.sqlite";
  std::ofstream(store) << "x";
  std::ofstream{empty};
  fs::create_symlink(store, folder / "link.sqlite");
  EXPECT_TRUE(namesExistingDatabaseFile(store.string()));
  EXPECT_TRUE(namesExistingDatabaseFile((folder / "link.sqlite").string()));
  EXPECT_FALSE(namesExistingDatabaseFile(empty.string()));
  EXPECT_FALSE(namesExistingDatabaseFile(folder.path().string()));
  EXPECT_FALSE(namesExistingDatabaseFile((folder / "missing.sqlite").string()));
  EXPECT_FALSE(namesExistingDatabaseFile("Thursday"));
  EXPECT_FALSE(namesExistingDatabaseFile(""));
  EXPECT_FALSE(namesExistingDatabaseFile("--limit"));
}

TEST(SearchArgumentsTest, DayCountsReadAndPrintAsWritten) {
  EXPECT_EQ(parseDayCount("7"), 7.0);
  EXPECT_EQ(parseDayCount("0.5"), 0.5);
  EXPECT_EQ(parseDayCount("+2"), 2.0);
  EXPECT_EQ(parseDayCount(" 7"), std::nullopt);
  EXPECT_EQ(parseDayCount("7 "), std::nullopt);
  EXPECT_EQ(parseDayCount(""), std::nullopt);
  EXPECT_EQ(parseDayCount("+-2"), std::nullopt);
  EXPECT_EQ(dayCountText(7), "7.0");
  EXPECT_EQ(dayCountText(0.5), "0.5");
  EXPECT_EQ(dayCountText(1.5), "1.5");
  EXPECT_EQ(dayCountText(0.1), "0.1");
}

}  // namespace
}  // namespace orlume::daemon
