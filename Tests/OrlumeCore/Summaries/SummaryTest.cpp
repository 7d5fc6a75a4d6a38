#include "OrlumeCore/Summaries/Summary.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orlume {
namespace {

using Source = SummaryCitation::SourceTable;

Summary weekly() {
  Summary s;
  s.id = 7;
  s.period = SummaryPeriod::weekly;
  s.periodKey = "2025-W01";
  s.startWallclock = 10;
  s.endWallclock = 20;
  s.tzOffset = 3600;
  s.inputCount = 2;
  s.citations = {SummaryCitation(Source::summary, 3, 11, 3600), SummaryCitation(Source::summary, 4, 12, 3600)};
  return s;
}

TEST(SummaryTest, WordsAreExactAndInDeclarationOrder) {
  EXPECT_EQ(allSummaryPeriods(), (std::vector<SummaryPeriod>{SummaryPeriod::daily, SummaryPeriod::weekly}));
  EXPECT_EQ(summaryPeriodFromString("weekly"), SummaryPeriod::weekly);
  EXPECT_EQ(summaryPeriodFromString("Weekly"), std::nullopt);
  EXPECT_EQ(summarySourceTableFromString("scene_observation"), Source::sceneObservation);
  EXPECT_EQ(summarySourceTableFromString("sceneObservation"), std::nullopt);
  EXPECT_EQ(toString(Source::ocrObservation), "ocr_observation");
}

TEST(SummaryTest, StableRefNamesPeriodAndKeyNotTheRowId) {
  EXPECT_EQ(weekly().stableRef(), "summary:weekly:2025-W01");
}

TEST(SummaryTest, JsonOfAnUnsynthesizedSummaryLeavesTheAbsentFieldsOut) {
  const nlohmann::json json = weekly();
  EXPECT_EQ(json.dump(),
            R"({"citations":[{"capturedWallclock":11,"sourceId":3,"sourceTable":"summary","tzOffset":3600},)"
            R"({"capturedWallclock":12,"sourceId":4,"sourceTable":"summary","tzOffset":3600}],)"
            R"("endWallclock":20,"id":7,"inputCount":2,"period":"weekly","periodKey":"2025-W01",)"
            R"("startWallclock":10,"tzOffset":3600})");
}

TEST(SummaryTest, JsonRoundTripsEveryField) {
  Summary s = weekly();
  s.coverageRatio = 0.5;
  s.gaps = "only 2 of 7 days captured";
  s.text = "A week.";
  s.synthesizedAt = 30;
  s.synthesisModel = "m";
  s.verifiedAt = 31;
  EXPECT_EQ(nlohmann::json(s).get<Summary>(), s);
}

TEST(SummaryTest, DecodingRefusesUnknownWordsAndMissingRequiredKeys) {
  nlohmann::json badPeriod = weekly();
  badPeriod["period"] = "monthly";
  EXPECT_THROW(badPeriod.get<Summary>(), nlohmann::json::exception);
  nlohmann::json badSource = weekly();
  badSource["citations"][0]["sourceTable"] = "frame";
  EXPECT_THROW(badSource.get<Summary>(), nlohmann::json::exception);
  nlohmann::json noCitations = weekly();
  noCitations.erase("citations");
  EXPECT_THROW(noCitations.get<Summary>(), nlohmann::json::exception);
}

TEST(SummaryTest, CitationOrderMattersForEquality) {
  Summary a = weekly();
  Summary b = weekly();
  std::swap(b.citations[0], b.citations[1]);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orlume
