#include "OrlumeCore/Search/RAGPrompt.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orlume {
namespace {

TEST(RAGPromptTest, LocalTimeIsTheRowsOwnWallTime) {
  struct Case {
    int64_t nanos;
    int64_t offset;
    const char* text;
  };
  for (const Case& c : {Case{0, 3600, "1970-01-01 01:00"}, Case{0, -60, "1969-12-31 23:59"},
                        Case{1'710'255'600'000'000'000, 0, "2024-03-12 15:00"},
                        Case{1'710'255'659'999'999'999, 0, "2024-03-12 15:00"},
                        Case{1'710'255'600'000'000'000, -5 * 3600, "2024-03-12 10:00"},
                        Case{1'710'255'600'000'000'000, 13 * 3600, "2024-03-13 04:00"}}) {
    EXPECT_EQ(RAGPrompt::localTime(c.nanos, c.offset), c.text) << c.nanos << " " << c.offset;
  }
}

TEST(RAGPromptTest, SystemPromptIsTwelveFixedLines) {
  EXPECT_EQ(RAGPrompt::system.size(), 891u);
  EXPECT_EQ(std::count(RAGPrompt::system.begin(), RAGPrompt::system.end(), '\n'), 11);
  EXPECT_TRUE(RAGPrompt::system.starts_with(
      "You answer questions about the user's own captured history (screen + audio).\nRules, in order"));
  EXPECT_NE(RAGPrompt::system.find("No preamble (\"Based on the\n   context\u2026\"), no restating"),
            std::string_view::npos);
  EXPECT_TRUE(RAGPrompt::system.ends_with("Plain prose \u2014 no headings."));
}

TEST(RAGPromptTest, UserPromptLayout) {
  const std::vector<ContextBlock> blocks{
      {1, "budget v2\nsecond line", {Citation::Source::screen, 1'710'255'600'000'000'000, 3600, "s"}},
      {2, "we agreed", {Citation::Source::audio, 1'710'255'660'000'000'000, 0, "a"}}};
  const std::string context =
      "Context:\n[1] (2024-03-12 16:00) budget v2\nsecond line\n[2] (2024-03-12 15:01) we agreed\n\n"
      "Answer the question using only the context above, citing sources as [n].";
  EXPECT_EQ(RAGPrompt::user("What budget?", blocks, std::nullopt), "Question: What budget?\n\n" + context);
  EXPECT_EQ(RAGPrompt::user("What budget?", blocks, "Today is Tue 12 Mar 2024."),
            "Question: What budget?\nToday is Tue 12 Mar 2024.\n\n" + context);
  EXPECT_EQ(RAGPrompt::user("q", {}, std::nullopt),
            "Question: q\n\nContext:\n\nAnswer the question using only the context above, citing sources as [n].");
}

TEST(RAGPromptTest, CitedIndices) {
  struct Case {
    const char* answer;
    std::vector<int> available;
    std::vector<int> cited;
  };
  const Case cases[] = {
      {"It was [2], again [2], and [5].", {1, 2, 3, 4}, {2}},
      {"First [1] then [3].", {3, 1}, {1, 3}},
      {"See [12].", {1, 2, 12}, {12}},
      {"See [12].", {1, 2}, {}},
      {"Cites [3] and [9].", {1, 2, 3, 4, 5, 6, 7}, {3}},
      {"No markers, 1 and 2.", {1, 2}, {}},
      {"[ 1] [1 ] (1)", {1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RAGPrompt::citedIndices(c.answer, c.available), c.cited) << c.answer;
}

TEST(RAGPromptTest, CitationSourceWords) {
  for (const auto source : {Citation::Source::screen, Citation::Source::audio, Citation::Source::episode,
                            Citation::Source::summary}) {
    EXPECT_EQ(citationSourceFromString(toString(source)), source);
  }
  EXPECT_EQ(citationSourceFromString("Screen"), std::nullopt);
  EXPECT_EQ(citationSourceFromString(""), std::nullopt);
}

}  // namespace
}  // namespace orlume
