#include "OrlumeCore/Observability/EntityEval.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orlume {
namespace {

using EntityEval::Counts;
using EntityEval::Label;

TEST(EntityEvalCounts, PrecisionRecallAndF1) {
  struct Case {
    Counts counts;
    double precision;
    double recall;
    double f1;
  };
  const Case cases[] = {
      {{0, 0, 0}, 1, 1, 1},
      {{0, 2, 0}, 0, 1, 0},
      {{0, 0, 3}, 1, 0, 0},
      {{0, 1, 1}, 0, 0, 0},
      {{3, 1, 2}, 0.75, 0.6, 2 * 0.75 * 0.6 / 1.35},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.counts.precision(), c.precision, 1e-12);
    EXPECT_NEAR(c.counts.recall(), c.recall, 1e-12);
    EXPECT_NEAR(c.counts.f1(), c.f1, 1e-12);
  }
  EXPECT_EQ((Counts{1, 2, 3} + Counts{10, 20, 30}), (Counts{11, 22, 33}));
}

TEST(EntityEvalLabels, NamesAreComparedNormalisedAndBlankNamesDropped) {
  const std::set<Label> labels = EntityEval::labels({
      {EntityKind::person, "Nora  Whitfield", 0, 15},
      {EntityKind::person, "nora whitfield", 40, 14},
      {EntityKind::organization, "Nora Whitfield", 0, 14},
      {EntityKind::place, " \t\n", 60, 3},
  });
  EXPECT_EQ(labels, (std::set<Label>{{EntityKind::person, "nora whitfield"}, {EntityKind::organization, "NORA WHITFIELD"}}));
  EXPECT_EQ(EntityEval::count(labels, {{EntityKind::person, "Nora Whitfield"}, {EntityKind::place, "Oslo"}}),
            (Counts{1, 1, 1}));
}

TEST(NEREvalReport, SumsCountsOverSamplesAndListsMissedAndSpuriousLabels) {
  const std::vector<EntityGoldSample> samples = {
      {"person-link", "Met Nora", {{EntityKind::person, "Nora"}, {EntityKind::link, "https://x.example.com/a"}}},
      {"quiet", "nothing here", {}},
      {"declarative", "The budget was fine.", {}},
  };
  const std::map<std::string, std::vector<ExtractedEntity>> answers = {
      {"Met Nora", {{EntityKind::person, "Nora", 4, 4}}},
      {"nothing here", {}},
      {"The budget was fine.", {{EntityKind::organization, "The  Budget", 0, 10}}},
  };
  const NEREvalReport report("nl", samples, {0.8, 0.7},
                             [&](std::string_view text) { return answers.at(std::string(text)); });
  EXPECT_EQ(report.total(), (Counts{1, 1, 1}));
  EXPECT_FALSE(report.passed());
  EXPECT_EQ(report.summary(),
            "ner [nl] FAIL \u274C \u2014 3 sample(s), P 0.500 (\u2265 0.800)  R 0.500 (\u2265 0.700)  F1 0.500  "
            "[tp 1 fp 1 fn 1]\n"
            "  \u26A0\uFE0F person-link\n"
            "       missed:   link \"https://x.example.com/a\"\n"
            "  \u26A0\uFE0F declarative\n"
            "       spurious: organization \"the budget\"");
}

// A frequent kind that is always right must not hide a rare kind that is always wrong.
TEST(NEREvalReport, SplitsCountsByKindAndPassesOnlyWhenEveryKindReachesTheMinimums) {
  const std::vector<EntityGoldSample> samples = {
      {"a", "one", {{EntityKind::person, "Ada"}, {EntityKind::person, "Bo"}, {EntityKind::place, "Oslo"}}},
      {"b", "two", {{EntityKind::person, "Cy"}, {EntityKind::person, "Di"}}},
  };
  const std::map<std::string, std::vector<ExtractedEntity>> answers = {
      {"one", {{EntityKind::person, "Ada", 0, 3}, {EntityKind::person, "Bo", 4, 2}, {EntityKind::link, "http://x.test", 0, 1}}},
      {"two", {{EntityKind::person, "cy", 0, 2}, {EntityKind::person, "Di", 3, 2}}},
  };
  const NEREvalReport report("nl", samples, {0.8, 0.7},
                             [&](std::string_view text) { return answers.at(std::string(text)); });
  EXPECT_EQ(report.total(), (Counts{4, 1, 1}));
  EXPECT_TRUE(report.passed());
  EXPECT_EQ(report.totalByKind(), (std::map<EntityKind, Counts>{{EntityKind::person, {4, 0, 0}},
                                                               {EntityKind::place, {0, 0, 1}},
                                                               {EntityKind::link, {0, 1, 0}}}));
  EXPECT_FALSE(report.passedPerKind());
  EXPECT_EQ(report.perKindSummary(),
            "  person P 1.000 (\u2265 0.800)  R 1.000 (\u2265 0.700)  F1 1.000  [tp 4 fp 0 fn 0]\n"
            "  place  P 1.000 (\u2265 0.800)  R 0.000 (\u2265 0.700)  F1 0.000  [tp 0 fp 0 fn 1]\n"
            "  link   P 0.000 (\u2265 0.800)  R 1.000 (\u2265 0.700)  F1 0.000  [tp 0 fp 1 fn 0]");

  const NEREvalReport right("nl", {samples[1]}, {0.8, 0.7},
                            [&](std::string_view text) { return answers.at(std::string(text)); });
  EXPECT_TRUE(right.passedPerKind());
  EXPECT_FALSE(NEREvalReport("nl", {}, {0.8, 0.7}, [](std::string_view) { return std::vector<ExtractedEntity>{}; })
                   .passedPerKind());
}

TEST(NEREvalReport, NothingExpectedNothingFoundPassesButNoSamplesFails) {
  const auto none = [](std::string_view) { return std::vector<ExtractedEntity>{}; };
  const NEREvalReport quiet("nl", {{"quiet", "hello", {}}}, {0.8, 0.7}, none);
  EXPECT_TRUE(quiet.passed());
  EXPECT_EQ(quiet.f1(), 1.0);

  const NEREvalReport empty("nl", {}, {0.8, 0.7}, none);
  EXPECT_FALSE(empty.passed());
  EXPECT_EQ(empty.summary(),
            "ner [nl] FAIL \u274C \u2014 0 sample(s), P 1.000 (\u2265 0.800)  R 1.000 (\u2265 0.700)  F1 1.000  "
            "[tp 0 fp 0 fn 0]\n"
            "  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (this is a failure, not a pass)");
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// Each text is told what the texts before it found, by canonical name and most often found kind;
// links and action items are not remembered, and nothing is known before it was found.
TEST(NEREvalReport, RememberingTellsEachTextTheKindsFoundBefore) {
  std::vector<std::optional<EntityKind>> told;
  const std::map<std::string, std::vector<ExtractedEntity>> answers = {
      {"a", {{EntityKind::person, "Jordan  Vale", 0, 12}, {EntityKind::link, "http://x.example", 0, 1}}},
      {"b", {{EntityKind::place, "jordan vale", 0, 11}}},
      {"c", {{EntityKind::person, "Jordan Vale", 0, 11}}},
  };
  const NEREvalReport::Extract extract =
      NEREvalReport::remembering([&](std::string_view text, const KnownNameKind& known) {
        told.push_back(known("jordan vale"));
        EXPECT_EQ(known("http://x.example"), std::nullopt);
        return answers.at(std::string(text));
      });
  for (const char* text : {"a", "b", "c", "b"}) extract(text);
  // Before "b" the person once; before "c" a tie of one each, which keeps the first kind in
  // kind order; before the last "b" the person twice against the place once.
  EXPECT_EQ(told, (std::vector<std::optional<EntityKind>>{std::nullopt, EntityKind::person, EntityKind::person,
                                                          EntityKind::person}));
}

}  // namespace
}  // namespace orlume
