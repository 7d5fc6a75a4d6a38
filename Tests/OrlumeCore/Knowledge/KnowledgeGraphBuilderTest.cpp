#include "OrlumeCore/Knowledge/KnowledgeGraphBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

MentionRef mention(int64_t entity, int64_t boot, int64_t mono, int64_t wall, int64_t tz = 3600) {
  return {entity, boot, mono, wall, tz};
}

// An edge as text, to compare whole graphs at a glance.
std::string describe(const DerivedEdge& e) {
  return std::string(toString(e.predicate)) + " " + e.subject.ref() + " " + e.object.ref() + " [" +
         std::to_string(e.firstObservedWallclock) + "," + std::to_string(e.lastObservedWallclock) + "] tz" +
         std::to_string(e.tzOffset) + " n" + std::to_string(e.observationCount) + " w" +
         std::to_string(static_cast<int>(e.weight));
}

std::vector<std::string> describe(const std::vector<DerivedEdge>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) out.push_back(describe(e));
  return out;
}

TEST(KnowledgeGraphBuilder, BuildsTheEdgesOfASmallFixture) {
  // Boot 1 has episodes [100, 200] and [300, 400]; boot 2 has [100, 200].
  const std::vector<EpisodeRef> episodes = {{1, 300, 400}, {1, 100, 200}, {2, 100, 200}};
  const std::vector<MentionRef> mentions = {
      mention(3, 1, 100, 10, 3600),   // at the first episode's start
      mention(12, 1, 200, 20, 7200),  // at its end
      mention(3, 1, 150, 5, 0),       // 3 twice in one episode: counted twice, co-occurs once
      mention(3, 1, 300, 40),         // second episode
      mention(12, 1, 350, 50),
      mention(12, 1, 250, 99),        // between episodes: nothing
      mention(7, 2, 150, 60),         // boot 2 alone: one appears_in, no pair
      mention(3, 9, 150, 70),         // a boot with no episodes: nothing
  };
  EXPECT_EQ(describe(KnowledgeGraphBuilder().build(mentions, episodes)),
            (std::vector<std::string>{
                "appears_in e:12 p:1:100 [20,20] tz7200 n1 w1",
                "appears_in e:12 p:1:300 [50,50] tz3600 n1 w1",
                "appears_in e:3 p:1:100 [5,10] tz3600 n2 w2",
                "appears_in e:3 p:1:300 [40,40] tz3600 n1 w1",
                "appears_in e:7 p:2:100 [60,60] tz3600 n1 w1",
                "co_occurs_with e:3 e:12 [5,50] tz3600 n2 w2",
            }));
}

TEST(KnowledgeGraphBuilder, ANameReadAgainInEveryFrameCoOccursNoMoreOftenThanTheOtherWasMentioned) {
  // Entity 1 read in 199 frames across three episodes; entity 2 once, in the middle one.
  std::vector<MentionRef> mentions;
  for (int64_t i = 0; i < 199; ++i) mentions.push_back(mention(1, 1, i * 2, i * 2));
  mentions.push_back(mention(2, 1, 200, 200));
  const auto edges = KnowledgeGraphBuilder().build(mentions, {{1, 0, 130}, {1, 131, 260}, {1, 261, 400}});
  std::vector<int64_t> together;
  for (const DerivedEdge& e : edges) {
    if (e.predicate == KGPredicate::coOccursWith) together.push_back(e.observationCount);
  }
  EXPECT_EQ(together, std::vector<int64_t>{1});
}

TEST(KnowledgeGraphBuilder, AMentionInOverlappingEpisodesGoesToTheLaterStart) {
  const auto edges = KnowledgeGraphBuilder().build({mention(1, 1, 150, 1)}, {{1, 100, 200}, {1, 120, 160}, {1, 0, 1000}});
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].object, KGNode::episode(1, 120));
  // An earlier episode reaching past a later one that ended before the mention still holds it.
  const auto reaching = KnowledgeGraphBuilder().build({mention(1, 1, 500, 1)}, {{1, 0, 1000}, {1, 100, 200}});
  ASSERT_EQ(reaching.size(), 1u);
  EXPECT_EQ(reaching[0].object, KGNode::episode(1, 0));
}

TEST(KnowledgeGraphBuilder, EmptyInputsGiveNoEdges) {
  EXPECT_TRUE(KnowledgeGraphBuilder().build({}, {{1, 0, 10}}).empty());
  EXPECT_TRUE(KnowledgeGraphBuilder().build({mention(1, 1, 5, 5)}, {}).empty());
}

TEST(KnowledgeGraphBuilder, OrdersEdgesAsText) {
  const auto edges = KnowledgeGraphBuilder().build({mention(2, 1, 5, 1), mention(10, 1, 5, 1), mention(9, 1, 5, 1)},
                                                   {{1, 0, 10}});
  std::vector<std::string> order;
  for (const auto& e : edges) order.push_back(std::string(toString(e.predicate)) + " " + e.subject.ref() + " " + e.object.ref());
  EXPECT_EQ(order, (std::vector<std::string>{"appears_in e:10 p:1:0", "appears_in e:2 p:1:0", "appears_in e:9 p:1:0",
                                             "co_occurs_with e:2 e:10", "co_occurs_with e:2 e:9",
                                             "co_occurs_with e:9 e:10"}));
}

TEST(KGNode, DecodesReferences) {
  const struct {
    const char* type;
    const char* ref;
    std::optional<KGNode> node;
  } cases[] = {
      {"entity", "e:42", KGNode::entity(42)},
      {"episode", "p:7:900", KGNode::episode(7, 900)},
      {"episode", "p:-3:-900", KGNode::episode(-3, -900)},
      {"entity", "p:42", KGNode::entity(42)},  // only the type decides
      {"entity", "e::42", KGNode::entity(42)},  // empty pieces are dropped
      {"entity", "e:42:1", std::nullopt},
      {"episode", "p:7", std::nullopt},
      {"person", "e:42", std::nullopt},
      {"entity", "e:x", std::nullopt},
      {"entity", "e:4x", std::nullopt},
      {"entity", "e:99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KGNode::decode(c.type, c.ref), c.node) << c.type << " " << c.ref;
  for (const KGNode& node : {KGNode::entity(-5), KGNode::entity(0), KGNode::episode(1, 2)}) {
    EXPECT_EQ(KGNode::decode(node.type(), node.ref()), node) << node.ref();
  }
}

TEST(KGPredicate, Words) {
  EXPECT_EQ(allKGPredicates(), (std::vector<KGPredicate>{KGPredicate::appearsIn, KGPredicate::coOccursWith,
                                                         KGPredicate::similarTo}));
  for (const KGPredicate p : allKGPredicates()) EXPECT_EQ(kgPredicateFromString(toString(p)), p);
  EXPECT_EQ(toString(KGPredicate::coOccursWith), "co_occurs_with");
  EXPECT_EQ(kgPredicateFromString("appearsIn"), std::nullopt);
}

}  // namespace
}  // namespace orlume
