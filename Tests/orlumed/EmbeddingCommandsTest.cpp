#include "orlumed/EmbeddingCommands.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct Output {
  int status;
  std::string out;
};

class EmbeddingCommandsTest : public ::testing::Test {
 protected:
  Output demo(const CommandArguments& arguments, const EmbeddingEngineFactory& make) {
    std::ostringstream out, err;
    CommandContext context = harness.makeContext(out, err);
    const int status = embedDemoWith(arguments, context, make);
    return {status, out.str()};
  }
  Output selftest(const EmbeddingEngineFactory& make) {
    std::ostringstream out, err;
    CommandContext context = harness.makeContext(out, err);
    const int status = embedSelftestWith(context, make);
    return {status, out.str()};
  }
  static EmbeddingEngineFactory hashing(std::map<std::string, std::vector<float>> overrides = {}) {
    return [overrides] { return std::make_shared<HashingEmbeddingEngine>("hash-d4", 4, overrides); };
  }

  testing::CommandHarness harness;
  testing::TemporaryDirectory dir;
};

TEST_F(EmbeddingCommandsTest, DemoWithoutArgumentsPrintsUsage) {
  const auto result = harness.run({"embed-demo"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "usage: orlumed embed-demo <dbpath> [query\u2026]\n");
}

TEST_F(EmbeddingCommandsTest, DemoEmbedsOnceThenComparesModes) {
  const std::string path = (dir / "plain.sqlite").string();
  {
    auto db = OrlumeStore::openWriter(path, std::nullopt);
    db->write([](DatabaseConnection& c) {
      testing::insertScreenText(c, 1, "budget discussion for the quarter,\twith a line\nbreak and a long tail of "
                                      "words that goes well beyond ninety characters in all", kSecond);
      testing::insertTranscriptLine(c, 2, "budget talk", 2 * kSecond);
    });
  }
  const Output first = demo({path}, hashing());
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out,
            "embed-demo: loading on-device model\u2026\n"
            "embed-demo: model=hash-d4 dim=4 (index rebuilt)\n"
            "embed-demo: enqueued 2 row(s); embedding\u2026\n"
            "embed-demo: embedded 2 row(s) \u2192 vectors: ocr=1 transcript=1\n"
            "embed-demo: pass a query to compare modes, e.g. embed-demo " + path + " budget discussion\n");

  const Output second = demo({path, "budget", "discussion"}, hashing());
  EXPECT_NE(second.out.find("embed-demo: model=hash-d4 dim=4\n"), std::string::npos);
  EXPECT_NE(second.out.find("embed-demo: enqueued 0 row(s)"), std::string::npos);
  const size_t keyword = second.out.find("  [keyword] \"budget discussion\": ");
  const size_t semantic = second.out.find("  [semantic] \"budget discussion\": 2 hit(s)\n");
  const size_t hybrid = second.out.find("  [hybrid] \"budget discussion\": ");
  ASSERT_NE(keyword, std::string::npos) << second.out;
  ASSERT_NE(semantic, std::string::npos) << second.out;
  ASSERT_NE(hybrid, std::string::npos) << second.out;
  EXPECT_LT(keyword, semantic);
  EXPECT_LT(semantic, hybrid);
  // Screen and audio hits are marked apart; snippets print on one line, cut without an ellipsis.
  EXPECT_NE(second.out.find("     \u2022 audio  budget talk\n"), std::string::npos) << second.out;
  // The column break (a tab) reads " | ", the line break a space.
  std::string ninety = "budget discussion for the quarter, | with a line break and a long tail of words that goes well";
  ninety.resize(90);
  EXPECT_NE(second.out.find("     \u2022 screen " + ninety + "\n"), std::string::npos) << second.out;
}

TEST_F(EmbeddingCommandsTest, SelftestPassesOnlyWhenRelatedIsStrictlyCloser) {
  const std::vector<float> a{1, 0, 0, 0};
  const Output pass = selftest(hashing({{"the quarterly budget review", a},
                                        {"discussing our financial forecast", {1, 1, 0, 0}},
                                        {"a photo of a golden retriever on the beach", {0, 0, 1, 0}}}));
  EXPECT_EQ(pass.status, 0);
  EXPECT_NE(pass.out.find("  sim(\"the quarterly budget review\", \"discussing our financial forecast\")  = 0.707\n"),
            std::string::npos)
      << pass.out;
  EXPECT_NE(pass.out.find("embed-selftest: PASS \u2705"), std::string::npos);

  const Output tie = selftest(hashing({{"the quarterly budget review", a},
                                       {"discussing our financial forecast", {0, 1, 0, 0}},
                                       {"a photo of a golden retriever on the beach", {0, 0, 1, 0}}}));
  EXPECT_EQ(tie.status, 1);
  EXPECT_NE(tie.out.find("embed-selftest: WARN \u26A0\uFE0F \u2014 related \u2264 unrelated."), std::string::npos);

  const Output broken = selftest([]() -> std::shared_ptr<const EmbeddingEngine> {
    throw EmbeddingError::modelUnavailable("no data");
  });
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("embed-selftest: FAILED to load model \u2014 embedding model unavailable: no data\n"),
            std::string::npos);
}

TEST_F(EmbeddingCommandsTest, SelftestWithTheRealEngineIgnoresArguments) {
  const auto result = harness.run({"embed-selftest", "extra", "words"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("model=wordnet3.0-lexical-semantic-v1-d1024 dim=1024"), std::string::npos);
}

}  // namespace
}  // namespace orlume::daemon
