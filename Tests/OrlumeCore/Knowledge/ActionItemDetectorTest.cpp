#include "OrlumeCore/Knowledge/ActionItemDetector.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace orlume {
namespace {

TEST(ActionItemDetector, TablesHoldTheLeadInsInOrderAndTheVerbs) {
  const auto& leadIns = ActionItemDetector::leadIns();
  ASSERT_EQ(leadIns.size(), 34u);
  EXPECT_EQ(leadIns.front(), "please");
  EXPECT_EQ(leadIns[17], "i'll");
  EXPECT_EQ(leadIns.back(), "action:");
  EXPECT_EQ(ActionItemDetector::imperativeVerbs().size(), 24u);
}

struct SentenceCase {
  const char* sentence;
  bool isActionItem;
};

// A failing case is reported by its sentence, not as the bytes of the struct.
void PrintTo(const SentenceCase& c, std::ostream* out) {
  *out << '"' << c.sentence << "\" (" << (c.isActionItem ? "an action item" : "no action item") << ')';
}

class ActionItemSentences : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(ActionItemSentences, AcceptsOrRejectsTheSentence) {
  const auto items = ActionItemDetector().detect(GetParam().sentence);
  EXPECT_EQ(items.size(), GetParam().isActionItem ? 1u : 0u) << GetParam().sentence;
}

INSTANTIATE_TEST_SUITE_P(
    LeadInsAndVerbs, ActionItemSentences,
    ::testing::Values(SentenceCase{"Could you share the deck?", true},
                      SentenceCase{"We are pleased with the result.", true},  // "please" inside a word
                      SentenceCase{"The mastodons are here.", true},  // "todo" inside a word
                      SentenceCase{"The weather is fine.", false},
                      SentenceCase{"My todolist is long.", true},
                      SentenceCase{"- [ ] send the slides", true},
                      SentenceCase{"\u2022 Review: budget", true},
                      SentenceCase{": ,send it", true},
                      SentenceCase{"Fix.", false},
                      SentenceCase{"Fix the build", true},
                      SentenceCase{"I\u2019ll look at it", false},  // typographic apostrophe
                      SentenceCase{"I'll look at it", true},
                      SentenceCase{"ACTION: renew the domain", true},
                      SentenceCase{"Sending the file now", false},
                      SentenceCase{"- [ ]", false},
                      // Labels on screen, not requests: a button and a command echoed in capitals;
                      // a lead-in still counts, and so does a longer or lower-case line.
                      SentenceCase{"Create Account", false},
                      SentenceCase{"\u2022 Add Bookmark", false},
                      SentenceCase{"PING example.com (93.184.216.34): 56 data bytes", false},
                      SentenceCase{"Please Create Account", true},
                      SentenceCase{"Send Report To Finance Team", true},
                      SentenceCase{"Call Marc", false},
                      SentenceCase{"Call Marc about it", true}),
    // The sentence's letters and digits, numbered: two sentences may differ only in punctuation.
    [](const ::testing::TestParamInfo<SentenceCase>& info) {
      std::string name = std::to_string(info.index) + "_";
      for (const char ch : std::string(info.param.sentence)) {
        const bool kept = std::isalnum(static_cast<unsigned char>(ch));
        if (kept || name.back() != '_') name += kept ? ch : '_';
      }
      if (name.back() == '_') name.pop_back();
      return name;
    });

TEST(ActionItemDetector, OffsetsSkipLeadingWhiteSpaceAndCoverTheTrimmedSentence) {
  const std::string text = "The plan is set.  \nPlease send the invoice.  ";
  const auto items = ActionItemDetector().detect(text);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (ExtractedEntity{EntityKind::actionItem, "Please send the invoice.", 19, 24}));
}

TEST(ActionItemDetector, EverySentenceCountsAndTitlesDoNotSplitOne) {
  const auto items = ActionItemDetector().detect(
      "Please ask Dr. Lee to look at it. Call Nora tomorrow! Then we rest.\nTODO: book the room");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Please ask Dr. Lee to look at it.");
  EXPECT_EQ(items[1].name, "Call Nora tomorrow!");
  EXPECT_EQ(items[2].name, "TODO: book the room");
  EXPECT_TRUE(ActionItemDetector().detect(" \n ").empty());
}

}  // namespace
}  // namespace orlume
