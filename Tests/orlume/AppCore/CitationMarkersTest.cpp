// Citation markers as the ask view turns them into links: which bracketed texts become
// markers, what a marker reads, and which links open a citation.
#include "orlume/AppCore/CitationMarkers.hpp"

#include <gtest/gtest.h>

namespace orlume::app {
namespace {

const std::string thin = "\u2009";
AnswerRun plain(const std::string& text) { return {text, std::nullopt}; }
AnswerRun marker(int64_t n) { return {thin + std::to_string(n) + thin, n}; }

struct MarkerCase {
  std::string text;
  std::vector<AnswerRun> runs;
};

TEST(CitationMarkersTest, MarkersBecomeRunsOnlyForBracketedAsciiDigits) {
  const std::string twentyNines(20, '9');
  const std::vector<MarkerCase> cases = {
      {"Paid on Friday [1][3]", {plain("Paid on Friday "), marker(1), marker(3)}},
      {"[0] is still a marker", {marker(0), plain(" is still a marker")}},
      {"see [007].", {plain("see "), marker(7), plain(".")}},
      {"no [12a] or [ 3] or [3,4] or (3) or []", {plain("no [12a] or [ 3] or [3,4] or (3) or []")}},
      {"Arabic-Indic [\u0663] stays", {plain("Arabic-Indic [\u0663] stays")}},
      {"big [" + twentyNines + "] then [2]", {plain("big [" + twentyNines + "] then "), marker(2)}},
      {"[00000000000000000000001]", {marker(1)}},  // leading zeros alone never overflow
      {"[[4]]", {plain("["), marker(4), plain("]")}},
      {"", {}},
  };
  for (const MarkerCase& c : cases) {
    EXPECT_EQ(CitationMarkers::highlightCitations(c.text), c.runs) << c.text;
  }
}

// Captured text quoted in an answer may hold a bracketed number of its own; only the answer's
// markers open a source.
TEST(CitationMarkersTest, OnlyTheAnswersOwnMarkersBecomeRuns) {
  struct AnswerCase {
    const char* name;
    RAGAnswer answer;
    std::vector<AnswerRun> runs;
  };
  const std::string local = "(Answered locally)";
  const std::vector<AnswerCase> cases = {
      {"local: a snippet's [6] and [1] stay text",
       {.text = local + "\n\u2022 [1] see [6] and [1]\n\u2022 [2] plain",
        .citedIndices = {1, 2},
        .synthesizedLocally = true},
       {plain("\u2022 "), marker(1), plain(" see [6] and [1]\n\u2022 "), marker(2), plain(" plain")}},
      {"local: a bullet inside a block is only text",
       {.text = local + "\n\u2022 [1] list:\n\u2022 [3] item", .citedIndices = {1}, .synthesizedLocally = true},
       {plain("\u2022 "), marker(1), plain(" list:\n\u2022 [3] item")}},
      {"local: nothing found, nothing listed: the text stays whole",
       {.text = "I couldn't find anything in your captured history about that.", .synthesizedLocally = true},
       {plain("I couldn't find anything in your captured history about that.")}},
      {"model: markers of cited blocks only",
       {.text = "Paid [2], see page [9].", .citedIndices = {2}},
       {plain("Paid "), marker(2), plain(", see page [9].")}},
      {"model: nothing cited, nothing linked", {.text = "See [1].", .citedIndices = {}}, {plain("See [1].")}},
  };
  for (const AnswerCase& c : cases) EXPECT_EQ(CitationMarkers::answerRuns(c.answer), c.runs) << c.name;
}

TEST(CitationMarkersTest, OnlyLinksNamingAnExistingCitationOpenOne) {
  struct LinkCase {
    std::string url;
    size_t citations;
    std::optional<size_t> index;
  };
  const std::vector<LinkCase> cases = {
      {CitationMarkers::link(3), 3, 2},
      {CitationMarkers::link(1), 3, 0},
      {"orlumecite://+2", 3, 1},
      {CitationMarkers::link(4), 3, std::nullopt},  // beyond the list
      {CitationMarkers::link(0), 3, std::nullopt},
      {"orlumecite://-1", 3, std::nullopt},
      {"orlumecite://", 3, std::nullopt},
      {"orlumecite://x1", 3, std::nullopt},
      {"ORLUMECITE://1", 3, std::nullopt},  // the scheme is compared exactly
      {"https://1", 3, std::nullopt},
      {"orlumecite://99999999999999999999", 3, std::nullopt},
      {CitationMarkers::link(1), 0, std::nullopt},  // an answer without sources opens nothing
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(CitationMarkers::citationIndex(c.url, c.citations), c.index) << c.url;
  }
  EXPECT_EQ(CitationMarkers::link(7), "orlumecite://7");
}

}  // namespace
}  // namespace orlume::app
