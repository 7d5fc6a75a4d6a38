#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Search/RAGError.hpp"
#include "OrlumeCore/Summaries/ConsolidationPrompts.hpp"
#include "OrlumeCore/Summaries/SummaryRetrieval.hpp"
#include "Support/ScriptedLanguageModel.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::kDay;
using testing::kDayStart;
using testing::kHour;
using testing::kMinute;
using ScriptedModel = testing::ScriptedLanguageModel;
using Error = ConsolidationJobHandler::ConsolidationError;

const ConsolidationPayload kDayPayload{SummaryPeriod::daily, "2025-03-14", kDayStart, kDayStart + kDay, 0};
const ConsolidationPayload kWeekPayload{SummaryPeriod::weekly, "2025-W11", kDayStart - 4 * kDay,
                                        kDayStart + 3 * kDay, 0};

Job jobFor(const ConsolidationPayload& payload) {
  Job job;
  job.id = 1;
  job.type = std::string(consolidationJobType);
  job.payload = payload.encoded();
  return job;
}

class ConsolidationJobHandlerTest : public ::testing::Test {
 protected:
  ConsolidationJobHandler handler(std::shared_ptr<ScriptedModel> model, bool verify = true,
                                  std::shared_ptr<ResourceGovernor> governor = nullptr) {
    return ConsolidationJobHandler(fixture.db(), std::move(model), OutboundRedactor(), std::move(governor), verify,
                                   clock.function(), [this](std::string_view line) { lines.emplace_back(line); });
  }

  // A day with one screen sample holding a secret, captured 09:00–10:00 and 12:00–17:00.
  void materialDay() {
    for (int64_t t = kDayStart + 9 * kHour; t < kDayStart + 10 * kHour; t += 30 * kMinute) fixture.addMoment(t);
    for (int64_t t = kDayStart + 12 * kHour; t < kDayStart + 17 * kHour; t += 30 * kMinute) fixture.addMoment(t);
    fixture.addScreen(kDayStart + 9 * kHour + kMinute, "Deploy notes: token sk-live4f9a8b7c6d5e4f3a2b1c for the staging cluster");
  }

  std::optional<Summary> stored(const std::string& key, SummaryPeriod period = SummaryPeriod::daily) {
    for (const Summary& s : SummaryRetrieval(fixture.db()).summariesInWindow(INT64_MIN, INT64_MAX, period)) {
      if (s.periodKey == key) return s;
    }
    return std::nullopt;
  }

  testing::SummariesFixture fixture;
  testing::FakeClock clock{kDayStart + 2 * kDay};
  std::vector<std::string> lines;
};

TEST_F(ConsolidationJobHandlerTest, ADayIsDraftedCheckedAndStoredWithItsCitations) {
  materialDay();
  auto model = std::make_shared<ScriptedModel>(std::vector<ScriptedModel::Reply>{
      "Here:\n<summary>Draft mentioning sk-live4f9a8b7c6d5e4f3a2b1c.</summary>", "<summary>Checked day.</summary>"});
  handler(model).handle(jobFor(kDayPayload));

  ASSERT_EQ(model->calls.size(), 2u);
  EXPECT_EQ(model->calls[0].systemPrompt, ConsolidationPrompts::dailyInstructions());
  EXPECT_EQ(model->calls[1].systemPrompt, ConsolidationPrompts::factCheckInstructions());
  for (const auto& call : model->calls) EXPECT_EQ(call.userPrompt.find("sk-live4f9a8b7c6d5e4f3a2b1c"), std::string::npos);
  EXPECT_TRUE(model->calls[0].userPrompt.starts_with(
      "Day: 2025-03-14\nCapture coverage: 75% (gaps inside the active day: 10:00\u201312:00)\n"));
  EXPECT_EQ(model->calls[1].userPrompt,
            ConsolidationPrompts::renderFactCheck("Draft mentioning \u00ABredacted\u00BB.", model->calls[0].userPrompt));

  const auto s = stored("2025-03-14");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "Checked day.");
  EXPECT_EQ(s->synthesisModel, "scripted-model");
  EXPECT_EQ(s->synthesizedAt, clock.now());
  EXPECT_EQ(s->verifiedAt, clock.now());
  EXPECT_EQ(s->inputCount, 1);
  EXPECT_EQ(s->coverageRatio, 0.75);
  EXPECT_EQ(s->gaps, "10:00\u201312:00");
  ASSERT_EQ(s->citations.size(), 1u);
  EXPECT_EQ(s->citations[0].sourceTable, SummaryCitation::SourceTable::ocrObservation);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "consolidation: redacted 1 secret-shaped string(s) before send",
                       "consolidation: redacted 1 secret-shaped string(s) before send",
                       "consolidation: 2025-03-14 verify pass adjusted the summary",
                       "consolidation: daily 2025-03-14 \u2192 summary #" + std::to_string(s->id) +
                           " (0 meetings, 0 scene blocks, coverage 75%, gaps 10:00\u201312:00, verified)"}));
}

// The prompt lays a screen's lines side by side and cuts them short; each stored text is redacted
// whole before that, so the rest of a key a terminal wrapped goes too, and the log counts it.
TEST_F(ConsolidationJobHandlerTest, AWrappedKeyLeavesNoPieceInTheDaysMaterial) {
  materialDay();
  fixture.addScreen(kDayStart + 12 * kHour + kMinute,
                    "$ ghp_Q7xLm2Vd9KpR4tWz8NbY3cFhAb   | Inbox: 3 unread\n1xZ8qW4eR7 copied for the deploy");
  auto model = std::make_shared<ScriptedModel>(std::vector<ScriptedModel::Reply>{"<summary>Day.</summary>"});
  handler(model, false).handle(jobFor(kDayPayload));
  ASSERT_EQ(model->calls.size(), 1u);
  const std::string& prompt = model->calls[0].userPrompt;
  for (const char* piece : {"Q7xLm2Vd9KpR4t", "1xZ8qW4eR7", "sk-live4f9a8b7c6d5e4f3a2b1c"}) {
    EXPECT_EQ(prompt.find(piece), std::string::npos) << piece << " in " << prompt;
  }
  EXPECT_NE(prompt.find("\u00ABredacted\u00BB copied for the deploy"), std::string::npos) << prompt;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "consolidation: redacted 3 secret-shaped string(s) before send"),
            lines.end());
}

// The names, links and places of the day are text like any other on their way out: each passes
// the redactor, in the prompt and in its fact-check, whatever a rule before made of them.
TEST_F(ConsolidationJobHandlerTest, TheLinksPersonsAndPlacesLinesPassTheRedactor) {
  materialDay();
  fixture.addEntity("link", "https://payroll.example.net,j.doe,Sunday.Harbor.61,", kDayStart + 9 * kHour, 4);
  fixture.addEntity("person", "Heather Kestrel_Loft_2024", kDayStart + 9 * kHour, 3);
  fixture.addEntity("place", "4417Brackenhill", kDayStart + 9 * kHour, 2);
  auto model = std::make_shared<ScriptedModel>(
      std::vector<ScriptedModel::Reply>{"<summary>Day.</summary>", "<summary>Day.</summary>"});
  handler(model, true).handle(jobFor(kDayPayload));
  ASSERT_EQ(model->calls.size(), 2u);
  for (const auto& call : model->calls) {
    for (const char* secret : {"Sunday.Harbor", "Kestrel_Loft", "Brackenhill"}) {
      EXPECT_EQ(call.userPrompt.find(secret), std::string::npos) << secret << " in " << call.userPrompt;
    }
  }
  const std::string& prompt = model->calls[0].userPrompt;
  EXPECT_NE(prompt.find("Links: https://payroll.example.net,j.doe,\u00ABredacted\u00BB"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Persons: Heather \u00ABredacted\u00BB"), std::string::npos) << prompt;
}

TEST_F(ConsolidationJobHandlerTest, FactCheckReplies) {
  struct Case {
    const char* name;
    bool verify;
    std::vector<ScriptedModel::Reply> replies;
    std::string text;
    bool verified;
  };
  const Case cases[] = {
      {"a reply without tags keeps the draft unverified", true, {"  The draft.  ", "I could not check it."},
       "The draft.", false},
      {"empty tags keep the draft unverified", true, {"<summary>The draft.</summary>", "<summary> </summary>"},
       "The draft.", false},
      {"an unchanged check verifies", true, {"<summary>The draft.</summary>", "<summary>The draft.</summary>"},
       "The draft.", true},
      {"no check when switched off", false, {"<summary>The draft.</summary>"}, "The draft.", false},
  };
  for (const Case& c : cases) {
    testing::SummariesFixture f;
    f.addScreen(kDayStart + kHour, std::string(60, 'x'));
    auto model = std::make_shared<ScriptedModel>(c.replies);
    std::vector<std::string> log;
    ConsolidationJobHandler(f.db(), model, OutboundRedactor(), nullptr, c.verify, clock.function(),
                            [&](std::string_view line) { log.emplace_back(line); })
        .handle(jobFor(kDayPayload));
    EXPECT_EQ(model->calls.size(), c.replies.size()) << c.name;
    EXPECT_EQ(f.summaryColumn<std::string>("summary", "daily", "2025-03-14"), c.text) << c.name;
    EXPECT_EQ(f.summaryColumn<int64_t>("verified_at", "daily", "2025-03-14").has_value(), c.verified) << c.name;
    EXPECT_EQ(log.back().ends_with(", verified)"), c.verified) << c.name;
    for (const std::string& line : log) EXPECT_EQ(line.find("verify pass adjusted"), std::string::npos) << c.name;
  }
}

TEST_F(ConsolidationJobHandlerTest, FailuresWriteNothingAndOnlyAnUnreachableModelPostpones) {
  struct Case {
    const char* name;
    std::vector<ScriptedModel::Reply> replies;
    std::optional<Error::Code> code;  // nothing: the model's own error comes through
  };
  const auto error = [](RAGError e) { return std::make_exception_ptr(e); };
  const Case cases[] = {
      {"blank answer", {" \n "}, Error::Code::emptyAnswer},
      {"offline draft", {error(RAGError::offline())}, Error::Code::offline},
      {"timed-out check", {"draft", error(RAGError::timeout())}, Error::Code::offline},
      {"service error", {error(RAGError::apiError("HTTP 500: down"))}, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::SummariesFixture f;
    f.addScreen(kDayStart + kHour, std::string(60, 'x'));
    auto model = std::make_shared<ScriptedModel>(c.replies);
    ConsolidationJobHandler h(f.db(), model, OutboundRedactor(), nullptr, true, clock.function(), {});
    try {
      h.handle(jobFor(kDayPayload));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(e.isPostponement(), c.code == Error::Code::offline) << c.name;
    } catch (const RAGError& e) {
      EXPECT_FALSE(c.code) << c.name;
      EXPECT_EQ(e.code(), RAGError::Code::apiError);
    }
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM summary"), 0) << c.name;
  }
}

TEST_F(ConsolidationJobHandlerTest, ADayWithMomentsButNoSignalsGetsThePlaceholderWithoutACall) {
  fixture.addMoment(kDayStart + 9 * kHour);
  fixture.addMoment(kDayStart + 12 * kHour);
  fixture.addScreen(kDayStart + 12 * kHour + kMinute, std::string(39, 'x'));  // too short to count
  auto model = std::make_shared<ScriptedModel>();
  handler(model).handle(jobFor(kDayPayload));
  EXPECT_TRUE(model->calls.empty());
  const auto s = stored("2025-03-14");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "No notable activity captured for 2025-03-14.");
  EXPECT_EQ(s->synthesisModel, "none (no inputs)");
  EXPECT_EQ(s->inputCount, 0);
  EXPECT_DOUBLE_EQ(*s->coverageRatio, 2.0 / 7.0);
  EXPECT_EQ(s->gaps, "09:30\u201312:00");
  EXPECT_TRUE(s->citations.empty());
  EXPECT_EQ(s->verifiedAt, std::nullopt);

  // A second job for the same day is skipped, whatever changed since.
  fixture.addScreen(kDayStart + 13 * kHour, std::string(60, 'y'));
  lines.clear();
  handler(model).handle(jobFor(kDayPayload));
  EXPECT_EQ(lines, std::vector<std::string>{"consolidation: daily 2025-03-14 already synthesized \u2014 skipped"});
  EXPECT_TRUE(model->calls.empty());
}

TEST_F(ConsolidationJobHandlerTest, AWeekIsReducedFromItsDailySummaries) {
  std::vector<int64_t> dayIds;
  SummaryStore store(fixture.db(), clock.function());
  for (int d = 0; d < 5; ++d) {
    const int64_t start = kWeekPayload.start + d * kDay;
    const int64_t id = store.upsertShell(SummaryPeriod::daily, "2025-03-1" + std::to_string(d), start, start + kDay, 0,
                                         1, 0.5, std::nullopt, {});
    store.markSynthesized(id, "Day " + std::to_string(d) + ".", "m");
    dayIds.push_back(id);
  }
  auto model = std::make_shared<ScriptedModel>(
      std::vector<ScriptedModel::Reply>{"<summary>The week.</summary>", "<summary>The week.</summary>"});
  handler(model).handle(jobFor(kWeekPayload));
  ASSERT_EQ(model->calls.size(), 2u);
  EXPECT_EQ(model->calls[0].systemPrompt, ConsolidationPrompts::weeklyInstructions());
  EXPECT_TRUE(model->calls[0].userPrompt.starts_with(
      "Week: 2025-W11 \u2014 5 of 7 days have a captured daily summary (only 5 of 7 days captured)\n"));
  const auto s = stored("2025-W11", SummaryPeriod::weekly);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "The week.");
  EXPECT_DOUBLE_EQ(*s->coverageRatio, 5.0 / 7.0);
  EXPECT_EQ(s->gaps, "only 5 of 7 days captured");
  ASSERT_EQ(s->citations.size(), 5u);
  EXPECT_EQ(s->citations[0], SummaryCitation(SummaryCitation::SourceTable::summary, dayIds[0], kWeekPayload.start, 0));
  EXPECT_EQ(lines.back(), "consolidation: weekly 2025-W11 \u2192 summary #" + std::to_string(s->id) +
                              " (5 daily summaries, coverage 71%, gaps only 5 of 7 days captured, verified)");
}

TEST_F(ConsolidationJobHandlerTest, AWeekWithoutDaysGetsThePlaceholder) {
  auto model = std::make_shared<ScriptedModel>();
  handler(model).handle(jobFor(kWeekPayload));
  const auto s = stored("2025-W11", SummaryPeriod::weekly);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "No notable activity captured for 2025-W11.");
  EXPECT_EQ(s->coverageRatio, 0.0);
  EXPECT_EQ(s->gaps, "only 0 of 7 days captured");
  EXPECT_TRUE(model->calls.empty());
}

TEST_F(ConsolidationJobHandlerTest, BadPayloadsSpendTheAttemptAndABusyMachinePostpones) {
  auto model = std::make_shared<ScriptedModel>();
  Job noPayload = jobFor(kDayPayload);
  noPayload.payload.reset();
  Job garbled = jobFor(kDayPayload);
  garbled.payload = R"({"period":"monthly"})";
  for (const Job& job : {noPayload, garbled}) {
    try {
      handler(model).handle(job);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), Error::Code::badPayload);
      EXPECT_FALSE(e.isPostponement());
      EXPECT_STREQ(e.what(), "badPayload");
    }
  }
  auto governor = std::make_shared<ResourceGovernor>(
      std::make_unique<testing::FakeResourceProbe>(ResourceReading{.thermalState = ThermalState::critical}));
  try {
    handler(model, true, governor).handle(jobFor(kDayPayload));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), Error::Code::governorPostponed);
    EXPECT_TRUE(e.isPostponement());
  }
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM summary"), 0);
}

TEST_F(ConsolidationJobHandlerTest, GapLabelsFollowTheLocalZoneOnlyWhenItMadeTheWindow) {
  const TimeZone summer = TimeZone::fixed(7200);
  EXPECT_FALSE(dayLabelOffsets(kDayStart, 3600, summer));
  const auto offsets = dayLabelOffsets(kDayStart, 7200, summer);
  ASSERT_TRUE(offsets);
  EXPECT_EQ(offsets(kDayStart / 1'000'000'000), 7200);
}

TEST_F(ConsolidationJobHandlerTest, PreviewDrawsADayWithoutStoringOrChecking) {
  materialDay();
  auto model = std::make_shared<ScriptedModel>(std::vector<ScriptedModel::Reply>{"  untagged draft \n"});
  auto db = fixture.db();
  const auto preview = ConsolidationJobHandler::previewDay(*db, *model, "2025-03-14", kDayStart, kDayStart + kDay, 0,
                                                           OutboundRedactor());
  EXPECT_EQ(preview.summary, "untagged draft");
  EXPECT_EQ(preview.inputCount, 1);
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].userPrompt.find("sk-live4f9a8b7c6d5e4f3a2b1c"), std::string::npos);
  // The prompt it shows is the one sent, not the text before redaction.
  EXPECT_EQ(preview.prompt, model->calls[0].userPrompt);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM summary"), 0);
}

}  // namespace
}  // namespace orlume
