#include "OrlumeCore/Observability/KnowledgeGraphEval.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

using EntityEval::Counts;

TEST(KnowledgeGraphEval, KeysNamePredicateSubjectAndObjectAndRepeatsCollapse) {
  const DerivedEdge appears{.predicate = KGPredicate::appearsIn,
                            .subject = KGNode::entity(7),
                            .object = KGNode::episode(2, 1'200'000'000'000)};
  const DerivedEdge together{.predicate = KGPredicate::coOccursWith,
                             .subject = KGNode::entity(1),
                             .object = KGNode::entity(12)};
  EXPECT_EQ(KnowledgeGraphEval::key(appears), "appears_in|e:7|p:2:1200000000000");
  EXPECT_EQ(KnowledgeGraphEval::key(together), "co_occurs_with|e:1|e:12");
  EXPECT_EQ(KnowledgeGraphEval::keys({appears, together, appears}),
            (std::set<std::string>{"appears_in|e:7|p:2:1200000000000", "co_occurs_with|e:1|e:12"}));
}

TEST(KGEvalReport, ComparesKeySetsAndListsMissingAndSpuriousKeys) {
  const std::set<std::string> expected = {"appears_in|e:1|p:1:0", "co_occurs_with|e:1|e:2", "co_occurs_with|e:1|e:3"};
  const std::set<std::string> derived = {"appears_in|e:1|p:1:0", "co_occurs_with|e:1|e:2", "co_occurs_with|e:2|e:1"};
  const KGEvalReport report{.results = {KGEvalReport::score("lease", expected, derived),
                                        KGEvalReport::score("exact", expected, expected)},
                            .thresholds = {0.9, 0.9}};
  EXPECT_EQ(report.total(), (Counts{5, 1, 1}));
  EXPECT_FALSE(report.passed());
  EXPECT_EQ(report.summary(),
            "kg FAIL \u274C \u2014 2 sample(s), P 0.833 (\u2265 0.900)  R 0.833 (\u2265 0.900)  F1 0.833  "
            "[tp 5 fp 1 fn 1]\n"
            "       missing:  co_occurs_with|e:1|e:3\n"
            "       spurious: co_occurs_with|e:2|e:1");
}

TEST(KGEvalReport, PassesOnExactKeysAndFailsWithoutSamples) {
  const std::set<std::string> keys = {"appears_in|e:1|p:1:0"};
  const KGEvalReport exact{.results = {KGEvalReport::score("one", keys, keys)}, .thresholds = {0.9, 0.9}};
  EXPECT_TRUE(exact.passed());
  EXPECT_EQ(exact.summary(),
            "kg PASS \u2705 \u2014 1 sample(s), P 1.000 (\u2265 0.900)  R 1.000 (\u2265 0.900)  F1 1.000  [tp 1 fp 0 fn 0]");
  const KGEvalReport empty{.results = {}, .thresholds = {0.9, 0.9}};
  EXPECT_FALSE(empty.passed());
  EXPECT_EQ(empty.summary(),
            "kg FAIL \u274C \u2014 0 sample(s), P 1.000 (\u2265 0.900)  R 1.000 (\u2265 0.900)  F1 1.000  [tp 0 fp 0 fn 0]\n"
            "  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (a failure, not a pass)");
}

}  // namespace
}  // namespace orlume
