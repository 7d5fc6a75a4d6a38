#include "OrlumeCore/Summaries/ConsolidationPrompts.hpp"

#include <gtest/gtest.h>

#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::kDayStart;
using testing::kHour;
using testing::kMinute;
using P = ConsolidationPrompts;

TEST(ConsolidationPromptsTest, InstructionTextsHaveTheirExactLengthsAndEndings) {
  EXPECT_EQ(P::dailyInstructions().size(), 1096u);
  EXPECT_EQ(P::weeklyInstructions().size(), 755u);
  EXPECT_EQ(P::factCheckInstructions().size(), 703u);
  for (const std::string* text : {&P::dailyInstructions(), &P::weeklyInstructions(), &P::factCheckInstructions()}) {
    EXPECT_TRUE(text->ends_with("\n</summary>"));
    EXPECT_EQ(text->find('\r'), std::string::npos);
  }
  EXPECT_TRUE(P::dailyInstructions().find("not just \"document work\". Many") != std::string::npos);
  EXPECT_TRUE(P::factCheckInstructions().find("\n\n- Remove any claim") != std::string::npos);
}

TEST(ConsolidationPromptsTest, ADayRendersEveryPartInOrder) {
  ConsolidationInputs in;
  in.meetings = {{1, kDayStart, "Release planning", "Agreed to move the release to Friday.", 2, "org.example.call"},
                 {2, kDayStart + kHour, std::nullopt, "", 1, std::nullopt}};
  in.scenes = {{"code", 40, 5, kDayStart}, {"document", 12, 6, kDayStart}};
  in.screen = {{9, kDayStart + 10 * kHour + 12 * kMinute, 3600, std::nullopt, std::nullopt,
                "Quarterly budget\n2025 totals by team"},
               {10, kDayStart + 11 * kHour, 0, "org.example.editor", "notes.txt", "Second sample text"}};
  in.entities = {{"action_item", "send the budget", 3}, {"person", "Ada", 9}, {"gadget", "x", 99},
                 {"action_item", "book the room", 1}, {"person", "Bob", 2}};
  const std::string text = P::renderPrompt("2025-03-14", in, {0.8125, "12:30\u201314:10"});
  EXPECT_EQ(text,
            "Day: 2025-03-14\n"
            "Capture coverage: 81% (gaps inside the active day: 12:30\u201314:10)\n"
            "\n"
            "Meetings (2):\n"
            "- Release planning \u2014 2 remote speaker(s)\n"
            "  Agreed to move the release to Friday.\n"
            "- Untitled meeting \u2014 1 remote speaker(s)\n"
            "\n"
            "On-screen activity by frame count: code (40), document (12)\n"
            "\n"
            "On-screen content (richest text per active hour \u2014 app \u00B7 window \u00B7 what was on screen):\n"
            "- [11:12] ?: Quarterly budget 2025 totals by team\n"
            "- [11:00] org.example.editor \u00B7 notes.txt: Second sample text\n"
            "\n"
            "Persons: Ada, Bob\n"
            "\n"
            "Action items mentioned: send the budget; book the room\n");
}

// The stored text keeps a column break (a tab) between two windows' words on one row; the
// summary's input glued them ("Perpetua Lindqvist load 74 load 111") once lines became one.
TEST(ConsolidationPromptsTest, ScreenTextKeepsItsColumnBreaksOnItsOneLine) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"Perpetua Lindqvist\tload 74\n\tload 111", "Perpetua Lindqvist | load 74 | load 111"},
      {"chat  \t  top\nnext", "chat | top next"},
      {"\tload 74\t", " load 74 "},
      {"no break at all\nhere", "no break at all here"},
  };
  for (const auto& c : cases) {
    ConsolidationInputs in;
    in.screen = {{9, kDayStart, 0, "a", std::nullopt, c.stored}};
    const std::string text = P::renderPrompt("2025-03-14", in, {1.0, std::nullopt});
    EXPECT_NE(text.find(std::string("] a: ") + c.shown + "\n"), std::string::npos) << c.stored << "\n" << text;
  }
}

TEST(ConsolidationPromptsTest, AnEmptyDayStillStatesItHadNoMeetings) {
  EXPECT_EQ(P::renderPrompt("2025-03-14", {}, {0, "no capture in window"}),
            "Day: 2025-03-14\nCapture coverage: 0% (gaps inside the active day: no capture in window)\n"
            "\nMeetings: none recorded.\n");
}

TEST(ConsolidationPromptsTest, CutsCountCharactersAfterLineBreaksBecomeSpaces) {
  ConsolidationInputs in;
  std::string review;
  for (int i = 0; i < 1000; ++i) review += "\u00E9";  // two bytes, one character
  in.meetings = {{1, kDayStart, "M", review, 1, std::nullopt}};
  std::string screen = "\n";
  for (int i = 0; i < 400; ++i) screen += "e\u0301";  // one character of two scalars
  in.screen = {{9, kDayStart, 0, "a", std::nullopt, screen}};
  for (int i = 0; i < 25; ++i) in.entities.push_back({"person", "P" + std::to_string(i), 100 - i});
  for (int i = 0; i < 18; ++i) in.entities.push_back({"action_item", "A" + std::to_string(i), 50 - i});
  const std::string text = P::renderPrompt("2025-03-14", in, {1.0, std::nullopt});
  std::string shownReview;
  for (int i = 0; i < 800; ++i) shownReview += "\u00E9";
  EXPECT_NE(text.find("\n  " + shownReview + "\n"), std::string::npos);
  std::string shownScreen = " ";
  for (int i = 0; i < 359; ++i) shownScreen += "e\u0301";
  EXPECT_NE(text.find("] a: " + shownScreen + "\n"), std::string::npos);
  EXPECT_NE(text.find("P19\n"), std::string::npos);
  EXPECT_EQ(text.find("P20"), std::string::npos);
  EXPECT_NE(text.find("A13; A14\n"), std::string::npos);
  EXPECT_EQ(text.find("A15"), std::string::npos);
}

TEST(ConsolidationPromptsTest, AWeekRendersItsDaysAndSaysHowManyItHas) {
  std::string longText(1500, 'x');
  const std::vector<DailyRow> rows = {{1, "2025-03-10", 0, 0, "Monday.", 0.5}, {2, "2025-03-11", 0, 0, longText, {}}};
  EXPECT_EQ(P::renderWeekly("2025-W11", "only 2 of 7 days captured", rows),
            "Week: 2025-W11 \u2014 2 of 7 days have a captured daily summary (only 2 of 7 days captured)\n"
            "\nDaily summaries to reduce into one weekly wrap-up:\n"
            "\n== 2025-03-10 \u00B7 coverage 50% ==\nMonday.\n"
            "\n== 2025-03-11 ==\n" +
                std::string(1400, 'x') + "\n");
  EXPECT_TRUE(P::renderWeekly("2025-W11", std::nullopt, {}).starts_with(
      "Week: 2025-W11 \u2014 0 of 7 days have a captured daily summary\n"));
}

TEST(ConsolidationPromptsTest, FactCheckMessagePutsTheSourceFirst) {
  EXPECT_EQ(P::renderFactCheck("Draft.", "Source."),
            "SOURCE (the only ground truth \u2014 every claim must be supported by this):\nSource.\n\n---\n"
            "DRAFT SUMMARY to fact-check:\nDraft.");
}

TEST(ConsolidationPromptsTest, ParseSummaryTakesTheFirstTaggedTextTrimmed) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Sure!\n<summary>\n  The day.\u2003\n</summary> Thanks", "The day."},
      {"<summary>one</summary><summary>two</summary>", "one"},
      {"<summary> \n </summary>", std::nullopt},
      {"<summary>no end", std::nullopt},
      {"</summary>before<summary>", std::nullopt},
      {"<SUMMARY>caps</SUMMARY>", std::nullopt},
      {"plain reply", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(P::parseSummary(reply), expected) << reply;
}

TEST(ConsolidationPromptsTest, PercentagesTruncateTowardZero) {
  EXPECT_EQ(P::percent(5.0 / 7.0), "71%");
  EXPECT_EQ(P::percent(0.999), "99%");
  EXPECT_EQ(P::percent(1.0), "100%");
  EXPECT_EQ(P::hhmm(kDayStart - kMinute, 0), "23:59");
  EXPECT_EQ(P::hhmm(kDayStart, -18000), "19:00");
}

}  // namespace
}  // namespace orlume
