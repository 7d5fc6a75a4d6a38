#include "OrlumeCore/Governance/GovernancePolicy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

using T = ThermalState;
using W = WorkClass;

ResourceReading reading(T thermal, bool onBattery, double cpu, double memory) {
  return ResourceReading{thermal, onBattery, cpu, memory};
}

struct VerdictCase {
  std::string name;
  W workClass;
  ResourceReading reading;
  Verdict expected;
};

TEST(GovernancePolicy, VerdictTableFirstMatchingRuleDecides) {
  const ResourceBudget budget = ResourceBudget::defaultBudget();
  const std::vector<VerdictCase> cases = {
      // 1. memory hard cap, before everything else
      {"hard cap exactly, capture", W::capture, reading(T::nominal, false, 0, 1000),
       Verdict::throttle("memory hard cap (1000MB)")},
      {"hard cap exactly, heavy", W::ocr, reading(T::nominal, false, 0, 1000),
       Verdict::postpone("memory hard cap (1000MB)")},
      {"hard cap, maintenance", W::maintenance, reading(T::nominal, false, 0, 1000),
       Verdict::postpone("memory hard cap (1000MB)")},
      {"hard cap wins over critical heat", W::video, reading(T::critical, true, 99, 1500.7),
       Verdict::postpone("memory hard cap (1500MB)")},
      // 2. thermal critical
      {"critical capture is throttled, never postponed", W::capture, reading(T::critical, false, 0, 0),
       Verdict::throttle("thermal critical")},
      {"critical heavy", W::sceneClassification, reading(T::critical, false, 0, 0),
       Verdict::postpone("thermal critical")},
      {"critical maintenance", W::maintenance, reading(T::critical, false, 0, 0),
       Verdict::postpone("thermal critical")},
      {"critical wins over soft cap", W::ocr, reading(T::critical, false, 0, 700),
       Verdict::postpone("thermal critical")},
      // 3. memory soft cap, heavy classes only
      {"soft cap exactly, heavy", W::embedding, reading(T::nominal, false, 0, 600),
       Verdict::postpone("memory soft cap (600MB)")},
      {"soft cap reason truncates", W::ocr, reading(T::nominal, false, 0, 612.9),
       Verdict::postpone("memory soft cap (612MB)")},
      {"soft cap wins over heat and load", W::transcription, reading(T::serious, true, 99, 700),
       Verdict::postpone("memory soft cap (700MB)")},
      {"soft cap leaves capture alone", W::capture, reading(T::nominal, false, 0, 999.9), Verdict::proceed()},
      {"soft cap leaves maintenance alone", W::maintenance, reading(T::nominal, false, 0, 999.9),
       Verdict::proceed()},
      {"just under soft cap", W::ocr, reading(T::nominal, false, 0, 599.99), Verdict::proceed()},
      // 4. thermal pressure
      {"serious heavy", W::diarization, reading(T::serious, false, 0, 0), Verdict::throttle("thermal pressure")},
      {"serious on mains, maintenance", W::maintenance, reading(T::serious, false, 0, 0),
       Verdict::postpone("thermal pressure on battery")},
      {"serious capture goes on", W::capture, reading(T::serious, true, 100, 0), Verdict::proceed()},
      {"fair on battery, heavy", W::enrichment, reading(T::fair, true, 0, 0), Verdict::throttle("thermal pressure")},
      {"fair on battery, maintenance", W::maintenance, reading(T::fair, true, 0, 0),
       Verdict::postpone("thermal pressure on battery")},
      {"fair on mains, heavy", W::enrichment, reading(T::fair, false, 0, 0), Verdict::proceed()},
      {"fair on mains, maintenance", W::maintenance, reading(T::fair, false, 0, 0), Verdict::proceed()},
      {"heat wins over load", W::ocr, reading(T::serious, false, 95, 0), Verdict::throttle("thermal pressure")},
      // 5. CPU load against the limit of the power source
      {"load exactly at the mains limit", W::ocr, reading(T::nominal, false, 70, 0),
       Verdict::throttle("cpu 70% \u2265 70%")},
      {"load just below the mains limit", W::ocr, reading(T::nominal, false, 69.99, 0), Verdict::proceed()},
      {"load reason truncates", W::video, reading(T::nominal, false, 85.7, 0),
       Verdict::throttle("cpu 85% \u2265 70%")},
      {"battery limit", W::transcription, reading(T::nominal, true, 40, 0), Verdict::throttle("cpu 40% \u2265 40%")},
      {"battery alone never holds heavy work back", W::transcription, reading(T::nominal, true, 39.9, 0),
       Verdict::proceed()},
      {"load leaves capture alone", W::capture, reading(T::nominal, false, 100, 0), Verdict::proceed()},
      // 6. maintenance on battery
      {"maintenance on battery", W::maintenance, reading(T::nominal, true, 0, 0), Verdict::postpone("on battery")},
      {"maintenance on battery under load", W::maintenance, reading(T::nominal, true, 100, 999),
       Verdict::postpone("on battery")},
      // 7. otherwise
      {"maintenance on mains at any load", W::maintenance, reading(T::nominal, false, 100, 999.9),
       Verdict::proceed()},
      {"idle machine", W::capture, reading(T::nominal, false, 0, 0), Verdict::proceed()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GovernancePolicy::verdict(c.workClass, c.reading, budget), c.expected)
        << c.name << ": got " << GovernancePolicy::verdict(c.workClass, c.reading, budget).description();
  }
}

TEST(GovernancePolicy, VerdictUsesTheGivenBudget) {
  const ResourceBudget budget{50, 20, 100, 200};
  EXPECT_EQ(GovernancePolicy::verdict(W::ocr, reading(T::nominal, false, 50, 0), budget),
            Verdict::throttle("cpu 50% \u2265 50%"));
  EXPECT_EQ(GovernancePolicy::verdict(W::ocr, reading(T::nominal, true, 20.5, 0), budget),
            Verdict::throttle("cpu 20% \u2265 20%"));
  EXPECT_EQ(GovernancePolicy::verdict(W::ocr, reading(T::nominal, false, 0, 150), budget),
            Verdict::postpone("memory soft cap (150MB)"));
  EXPECT_EQ(GovernancePolicy::verdict(W::capture, reading(T::nominal, false, 0, 200), budget),
            Verdict::throttle("memory hard cap (200MB)"));
}

TEST(GovernancePolicy, EveryClassFollowsItsGroup) {
  // Each heavy class behaves like every other heavy class; capture and maintenance each differ.
  const ResourceBudget budget;
  const std::vector<ResourceReading> readings = {
      reading(T::serious, false, 0, 0), reading(T::nominal, false, 80, 0), reading(T::nominal, false, 0, 650)};
  for (const W workClass : allWorkClasses()) {
    if (!isHeavy(workClass)) continue;
    for (const auto& r : readings) {
      EXPECT_EQ(GovernancePolicy::verdict(workClass, r, budget), GovernancePolicy::verdict(W::ocr, r, budget))
          << toString(workClass);
    }
  }
}

struct HeadroomCase {
  std::string name;
  W workClass;
  ResourceReading reading;
  double expected;
};

TEST(GovernancePolicy, HeadroomTable) {
  const std::vector<HeadroomCase> cases = {
      {"mains, nominal, 35%", W::ocr, reading(T::nominal, false, 35, 0), 0.5},
      {"battery, serious, 20%", W::embedding, reading(T::serious, true, 20, 0), 0.15},
      {"idle mains", W::ocr, reading(T::nominal, false, 0, 0), 1.0},
      {"fair is unchanged", W::ocr, reading(T::fair, false, 35, 0), 0.5},
      {"idle battery", W::video, reading(T::nominal, true, 0, 0), 0.6},
      {"at the limit", W::ocr, reading(T::nominal, false, 70, 0), 0.0},
      {"above the limit clamps to 0", W::ocr, reading(T::nominal, true, 90, 0), 0.0},
      {"critical heavy", W::ocr, reading(T::critical, false, 0, 0), 0.0},
      {"capture even when critical", W::capture, reading(T::critical, true, 100, 2000), 1.0},
      {"maintenance even when critical", W::maintenance, reading(T::critical, true, 100, 2000), 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(GovernancePolicy::headroom(c.workClass, c.reading, ResourceBudget{}), c.expected) << c.name;
  }
}

TEST(GovernancePolicy, HeadroomOfAZeroCpuLimitIsZeroNotNaN) {
  const ResourceBudget budget{0, 0, 600, 1000};
  EXPECT_EQ(GovernancePolicy::headroom(W::ocr, reading(T::nominal, false, 0, 0), budget), 0.0);
}

TEST(WorkClass, RawValuesOrderAndHeaviness) {
  const std::vector<std::string> words = {"capture",    "ocr",        "transcription",
                                          "diarization", "embedding", "enrichment",
                                          "sceneClassification", "video", "maintenance"};
  ASSERT_EQ(allWorkClasses().size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const W workClass = allWorkClasses()[i];
    EXPECT_EQ(toString(workClass), words[i]);
    EXPECT_EQ(workClassFromString(words[i]), workClass);
    EXPECT_EQ(isHeavy(workClass), i != 0 && i != words.size() - 1) << words[i];
  }
  for (const std::string bad : {"", "Capture", "scene_classification", "ocr "}) {
    EXPECT_FALSE(workClassFromString(bad).has_value()) << bad;
  }
}

TEST(Verdict, EqualityAllowsWorkAndDescription) {
  EXPECT_EQ(Verdict::postpone("on battery"), Verdict::postpone("on battery"));
  EXPECT_NE(Verdict::postpone("on battery"), Verdict::throttle("on battery"));
  EXPECT_NE(Verdict::postpone("on battery"), Verdict::postpone("thermal critical"));
  EXPECT_TRUE(Verdict::proceed().allowsWork());
  EXPECT_FALSE(Verdict::throttle("x").allowsWork());
  EXPECT_FALSE(Verdict::postpone("x").allowsWork());
  EXPECT_EQ(Verdict::postpone("on battery").description(), "postpone(reason: \"on battery\")");
  EXPECT_EQ(Verdict::throttle("thermal pressure").description(), "throttle(reason: \"thermal pressure\")");
  EXPECT_EQ(Verdict::proceed().description(), "proceed");
}

TEST(ThermalState, Labels) {
  EXPECT_EQ(label(T::nominal), "nominal");
  EXPECT_EQ(label(T::fair), "fair");
  EXPECT_EQ(label(T::serious), "serious");
  EXPECT_EQ(label(T::critical), "critical");
  EXPECT_EQ(label(static_cast<T>(4)), "unknown");
  EXPECT_EQ(label(static_cast<T>(-1)), "unknown");
}

}  // namespace
}  // namespace orlume
