#include "orlumed/RetentionLoop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

TEST(RetentionBudgetTest, AcceptsOnlyPositiveWholeMegabytesThatFitInBytes) {
  const std::string notNumber = "not a whole number of megabytes";
  const std::string notPositive = "a budget must be at least 1 MB";
  const std::string tooLarge = "too large (at most 9223372036854 MB)";
  const std::pair<std::optional<std::string>, BudgetReading> cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"500", {500'000'000, ""}},
      {"+500", {500'000'000, ""}},
      {"007", {7'000'000, ""}},
      {"1", {1'000'000, ""}},
      {"9223372036854", {9'223'372'036'854'000'000, ""}},
      {"9223372036855", {std::nullopt, tooLarge}},
      {"99999999999999999999", {std::nullopt, tooLarge}},
      {"0", {std::nullopt, notPositive}},
      {"-0", {std::nullopt, notPositive}},
      {"-3", {std::nullopt, notPositive}},
      {"-99999999999999999999", {std::nullopt, notPositive}},
      {"abc", {std::nullopt, notNumber}},
      {"5 ", {std::nullopt, notNumber}},
      {" 5", {std::nullopt, notNumber}},
      {"5MB", {std::nullopt, notNumber}},
      {"1.5", {std::nullopt, notNumber}},
      {"+", {std::nullopt, notNumber}},
      {"+-5", {std::nullopt, notNumber}},
      {"1e3", {std::nullopt, notNumber}},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(readBudgetMegabytes(value), expected) << value.value_or("(absent)");
  }
}

struct RetentionLoopFixture : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  std::map<std::string, std::string> environment;
  std::vector<std::string> lines;
  int governorsBuilt = 0;

  LoopSpec make() {
    return makeRetentionLoop(
        {.pool = pool,
         .baseDir = folder.path(),
         .environment = [this](std::string_view name) -> std::optional<std::string> {
           const auto found = environment.find(std::string(name));
           return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
         },
         .makeGovernor =
             [this] {
               ++governorsBuilt;
               return std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
             },
         .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }

  void addAudio(int64_t id, int64_t bytes) {
    const std::string path = "audio/mic-" + std::to_string(id) + ".m4a";
    fs::create_directories(folder / "audio");
    std::ofstream(folder / path) << std::string(static_cast<size_t>(bytes), 'a');
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                "file_path, transcribed, ended_wallclock) VALUES (?, 'microphone', ?, ?, 0, ?, 1, ?)",
                id, id, id, path, id + 1);
    });
  }
};

TEST_F(RetentionLoopFixture, WithoutAUsableBudgetTheLoopSaysSoAndEndsWithoutAGovernor) {
  const std::pair<std::map<std::string, std::string>, std::vector<std::string>> cases[] = {
      {{}, {}},
      {{{"ORLUME_VIDEO_BUDGET_MB", ""}}, {}},
      {{{"ORLUME_VIDEO_BUDGET_MB", "abc"}, {"ORLUME_AUDIO_BUDGET_MB", "0"}},
       {"retention: \u26a0\ufe0f ignoring ORLUME_VIDEO_BUDGET_MB=\"abc\" \u2014 not a whole number of megabytes; "
        "that budget stays unset",
        "retention: \u26a0\ufe0f ignoring ORLUME_AUDIO_BUDGET_MB=\"0\" \u2014 a budget must be at least 1 MB; that "
        "budget stays unset"}},
  };
  for (const auto& [variables, refusals] : cases) {
    environment = variables;
    lines.clear();
    EXPECT_FALSE(make().setUp({}));
    std::vector<std::string> expected = refusals;
    expected.push_back("retention: disabled (set ORLUME_VIDEO_BUDGET_MB / _AUDIO_BUDGET_MB to enable)");
    EXPECT_EQ(lines, expected);
  }
  EXPECT_EQ(governorsBuilt, 0);
}

TEST_F(RetentionLoopFixture, AnAudioBudgetAloneSweepsAudioAtOnceAndEveryFiveMinutes) {
  environment = {{"ORLUME_AUDIO_BUDGET_MB", "+1"}, {"ORLUME_VIDEO_BUDGET_MB", "-5"}};
  addAudio(100, 600'000);
  addAudio(200, 600'000);
  const LoopSpec spec = make();
  EXPECT_EQ(spec.name, "retention");
  EXPECT_EQ(spec.cadence, std::chrono::seconds(300));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines.back(), "retention loop ready (video=\u221e, audio=1MB)");
  EXPECT_EQ(governorsBuilt, 1);

  EXPECT_EQ(spec.step({}), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "audio/mic-100.m4a"));  // the oldest goes until 1 MB fits
  EXPECT_TRUE(fs::exists(folder / "audio/mic-200.m4a"));
  const auto live = pool->read([](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT COUNT(*) FROM audio_segment WHERE deleted_at IS NULL").value_or(-1);
  });
  EXPECT_EQ(live, 1);
}

}  // namespace
}  // namespace orlume::daemon
