#include "orlume/AppCore/StoredKeyPresence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume::app {
namespace {

// A service whose answer and heard changes the test sets, counting the questions it is asked.
struct World {
  bool stored = false;
  bool hears = true;
  uint64_t changes = 0;
  int asked = 0;
  // Runs during a question, as a change that lands while the service answers.
  std::function<void()> duringQuestion;

  StoredKeyPresence presence() {
    return StoredKeyPresence(
        [this] {
          ++asked;
          const bool answer = stored;
          if (duringQuestion) std::exchange(duringQuestion, nullptr)();
          return answer;
        },
        StoredKeyPresence::Heard{.hears = [this] { return hears; }, .changes = [this] { return changes; }});
  }
};

TEST(StoredKeyPresenceTest, AsksAgainOnlyAfterAHeardChangeOrItsOwnStoreOrWhereItCannotHear) {
  struct Step {
    std::string what;
    std::function<void(World&, StoredKeyPresence&)> before;
    bool asks;
    bool present;
  };
  const std::vector<Step> steps = {
      {"the first read", [](World&, StoredKeyPresence&) {}, true, false},
      {"nothing changed", [](World&, StoredKeyPresence&) {}, false, false},
      {"stored elsewhere, not yet heard", [](World& w, StoredKeyPresence&) { w.stored = true; }, false, false},
      {"the change heard", [](World& w, StoredKeyPresence&) { ++w.changes; }, true, true},
      {"still nothing new", [](World&, StoredKeyPresence&) {}, false, true},
      {"removed by the app itself", [](World& w, StoredKeyPresence& p) { w.stored = false; p.forget(); }, true, false},
      {"the watch went deaf", [](World& w, StoredKeyPresence&) { w.hears = false; }, true, false},
      {"deaf: every read asks", [](World& w, StoredKeyPresence&) { w.stored = true; }, true, true},
      {"hearing again: what changed meanwhile was not counted",
       [](World& w, StoredKeyPresence&) { w.hears = true; }, true, true},
      {"and from then on the kept answer holds", [](World&, StoredKeyPresence&) {}, false, true},
      {"a change lands during the question",
       [](World& w, StoredKeyPresence&) {
         ++w.changes;
         w.duringQuestion = [&w] {
           w.stored = false;
           ++w.changes;
         };
       },
       true, true},
      {"so the next read asks again", [](World&, StoredKeyPresence&) {}, true, false},
      {"the app's own store during a question",
       [](World& w, StoredKeyPresence& p) {
         p.forget();
         w.duringQuestion = [&w, &p] {
           w.stored = true;
           p.forget();
         };
       },
       true, false},
      {"so the next read asks again too", [](World&, StoredKeyPresence&) {}, true, true},
  };
  World world;
  StoredKeyPresence presence = world.presence();
  for (const Step& step : steps) {
    step.before(world, presence);
    const int askedBefore = world.asked;
    EXPECT_EQ(presence.read(), step.present) << step.what;
    EXPECT_EQ(world.asked - askedBefore, step.asks ? 1 : 0) << step.what;
  }
}

TEST(StoredKeyPresenceTest, WithoutAWatchEveryReadAsks) {
  int asked = 0;
  StoredKeyPresence presence([&] { return ++asked % 2 == 0; }, {});
  EXPECT_FALSE(presence.read());
  EXPECT_TRUE(presence.read());
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace orlume::app
