#include "OrlumeCore/Search/TimelineAligner.hpp"

#include <gtest/gtest.h>

#include <map>

#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using testing::SearchFixtureStore;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kBound = 300 * kSecond;

class TimelineAlignerTest : public ::testing::Test {
 protected:
  TimelineAligner aligner() { return TimelineAligner(store.reader(), kBound); }

  SearchFixtureStore store;
};

TEST_F(TimelineAlignerTest, EachLineGetsTheLatestMomentOfItsBootWithinTheBound) {
  // Boot 7: moments at 100 s and 200 s; boot 8 has a nearer one that must be ignored.
  store.addMoment({.id = 1'000, .monotonic = 100 * kSecond, .bootSession = 7, .app = "org.example.mail"});
  store.addMoment({.id = 2'000,
                   .monotonic = 200 * kSecond,
                   .bootSession = 7,
                   .app = "org.example.editor",
                   .windowTitle = "plan.md",
                   .displayId = std::nullopt,
                   .frameLocator = "v1;display:-;t:2000",
                   .tzOffset = 7200});
  store.addMoment({.id = 3'000, .monotonic = 209 * kSecond, .bootSession = 8});
  store.addTranscript({.id = 10, .text = "ship the launch plan", .monotonic = 210 * kSecond, .bootSession = 7});
  store.addTranscript({.id = 11, .text = "launch later", .monotonic = 501 * kSecond, .bootSession = 7});
  store.addTranscript({.id = 12, .text = "launch before boot known", .monotonic = 210 * kSecond, .bootSession = 0});

  const std::vector<AlignedUtterance> lines = aligner().alignedTranscripts("launch", 20);
  ASSERT_EQ(lines.size(), 3u);
  std::map<std::string, AlignedUtterance> byText;
  for (const AlignedUtterance& line : lines) byText[line.text] = line;

  const AlignedUtterance& aligned = byText.at("ship the launch plan");
  EXPECT_EQ(aligned.source, "microphone");
  EXPECT_EQ(aligned.capturedWallclock, 10);
  EXPECT_EQ(aligned.tzOffset, -18000);
  ASSERT_TRUE(aligned.screen);
  EXPECT_EQ(*aligned.screen, (AlignedMoment{.momentId = 2'000,
                                            .capturedWallclock = 2'000,
                                            .tzOffset = 7200,
                                            .appBundleId = "org.example.editor",
                                            .windowTitle = "plan.md",
                                            .frameLocator = "v1;display:-;t:2000",
                                            .stalenessNanos = 10 * kSecond}));
  EXPECT_FALSE(byText.at("launch later").screen);  // 301 s after the last capture
  EXPECT_FALSE(byText.at("launch before boot known").screen);
}

TEST_F(TimelineAlignerTest, StalenessBoundIsInclusiveAndAnExactTimeIsZero) {
  store.addMoment({.id = 1, .monotonic = 1'000 * kSecond, .bootSession = 3});
  const TimelineAligner a = aligner();
  EXPECT_EQ(a.screenMoment(1'000 * kSecond, 3)->stalenessNanos, 0);
  EXPECT_EQ(a.screenMoment(1'300 * kSecond, 3)->stalenessNanos, kBound);
  EXPECT_FALSE(a.screenMoment(1'300 * kSecond + 1, 3));
  EXPECT_FALSE(a.screenMoment(999 * kSecond, 3));  // nothing before the line
  EXPECT_FALSE(a.screenMoment(1'000 * kSecond, 0));
}

TEST_F(TimelineAlignerTest, DeletedRowsAreNeverUsed) {
  store.addMoment({.id = 1, .monotonic = 10 * kSecond, .bootSession = 3});
  store.addMoment({.id = 2, .monotonic = 20 * kSecond, .bootSession = 3});
  store.softDelete("moment", 2);
  EXPECT_EQ(aligner().screenMoment(25 * kSecond, 3)->momentId, 1);

  store.addTranscript({.id = 30, .text = "quarterly numbers", .monotonic = 25 * kSecond, .bootSession = 3});
  store.addTranscript({.id = 31, .text = "quarterly review", .monotonic = 25 * kSecond, .bootSession = 3});
  store.softDelete("transcript", 31);
  const std::vector<AlignedUtterance> lines = aligner().alignedTranscripts("quarterly", 20);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "quarterly numbers");
}

TEST_F(TimelineAlignerTest, BestMatchesFirstUpToTheLimit) {
  store.addTranscript({.id = 1, .text = "a long line that says budget once among many other words"});
  store.addTranscript({.id = 2, .text = "budget budget"});
  store.addTranscript({.id = 3, .text = "nothing here"});
  const TimelineAligner a = aligner();
  const std::vector<AlignedUtterance> lines = a.alignedTranscripts("budget", 20);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "budget budget");
  EXPECT_EQ(a.alignedTranscripts("budget", 1).size(), 1u);
  EXPECT_TRUE(a.alignedTranscripts("budget", -1).empty());
  EXPECT_TRUE(a.alignedTranscripts("absent", 20).empty());
  EXPECT_THROW(a.alignedTranscripts("\"open", 20), DatabaseError);
}

}  // namespace
}  // namespace orlume
