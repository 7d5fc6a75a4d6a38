#include "OrlumeCore/Knowledge/SceneTag.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Knowledge/SceneObservation.hpp"
#include "SceneFixture.hpp"

namespace orlume {
namespace {


TEST(SceneTagTest, EqualByLabelAndConfidence) {
  EXPECT_EQ(SceneTag("photo", 0.5f), SceneTag("photo", 0.5f));
  EXPECT_NE(SceneTag("photo", 0.6f), SceneTag("photo", 0.5f));
  EXPECT_NE(SceneTag("video", 0.5f), SceneTag("photo", 0.5f));
}

TEST(SceneTagTest, SentinelsHaveTheirExactLabelsAndNoConfidence) {
  EXPECT_EQ(SceneTag::unclassifiable(), SceneTag("unclassifiable", 0));
  EXPECT_EQ(SceneTag::noFrame(), SceneTag("no_frame", 0));
}

class SceneObservationTest : public testing::SceneFixture {};

TEST_F(SceneObservationTest, InsertTakesTheNewRowIdAndLeavesDeletedAtNull) {
  insertMoment(100);
  SceneObservation row{std::nullopt, 100, 4, 100, 3600, "document", 0.75, 0, testing::kSceneClock, std::nullopt};
  pool->write([&](DatabaseConnection& c) { row.insert(c); });
  ASSERT_TRUE(row.id.has_value());
  EXPECT_GT(*row.id, 0);
  EXPECT_EQ(observations(100), std::vector<SceneObservation>{row});
  EXPECT_EQ(count("SELECT COUNT(*) FROM scene_observation WHERE deleted_at IS NULL"), 1);
}

}  // namespace
}  // namespace orlume
