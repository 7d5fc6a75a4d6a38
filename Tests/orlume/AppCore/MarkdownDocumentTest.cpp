// Markdown as rows: the line rules in their order (what each prefix becomes, what falls through
// to a paragraph, what trimming does), and the inline syntax inside a line.
#include "orlume/AppCore/MarkdownDocument.hpp"

#include <gtest/gtest.h>

namespace orlume::app {

void PrintTo(const TextRun& run, std::ostream* out) {
  *out << '"' << run.text << '"' << (run.emphasised ? " strong" : "") << (run.italic ? " italic" : "")
       << (run.code ? " code" : "") << (run.struckThrough ? " struck" : "") << (run.link.empty() ? "" : " link " + run.link);
}

namespace {

using Kind = MarkdownRow::Kind;

// Each row as its kind, marker and plain text.
std::vector<std::tuple<Kind, std::string, std::string>> outline(std::string_view text) {
  std::vector<std::tuple<Kind, std::string, std::string>> out;
  for (const MarkdownRow& row : MarkdownDocument::rows(text)) out.emplace_back(row.kind, row.marker, plainText(row.content));
  return out;
}

TEST(MarkdownDocumentTest, EachLineTakesTheFirstRuleThatMatches) {
  struct Case {
    const char* line;
    Kind kind;
    const char* marker;
    const char* text;
  };
  const Case cases[] = {
      {"", Kind::spacer, "", ""},
      {" \t ", Kind::spacer, "", ""},
      {"## Decisions", Kind::heading2, "", "Decisions"},
      {"# Summary", Kind::heading1, "", "Summary"},
      {"###  Deep", Kind::paragraph, "", "###  Deep"},
      {"#tag", Kind::paragraph, "", "#tag"},
      {"- item", Kind::bullet, "", "item"},
      {"-  two spaces", Kind::bullet, "", " two spaces"},  // the prefix is taken, the rest kept
      {"\t  - indented", Kind::bullet, "", "indented"},
      {"\u2022 dot", Kind::bullet, "", "dot"},
      {"-dash", Kind::paragraph, "", "-dash"},
      {"* star", Kind::paragraph, "", "* star"},
      {"10.   ten", Kind::numbered, "10.", "ten"},
      {"1. one", Kind::numbered, "1.", "one"},
      {"1) one", Kind::paragraph, "", "1) one"},
      {"1.one", Kind::paragraph, "", "1.one"},
      {"3.14 is pi", Kind::paragraph, "", "3.14 is pi"},
      {"plain words  ", Kind::paragraph, "", "plain words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(outline(c.line), (std::vector<std::tuple<Kind, std::string, std::string>>{{c.kind, c.marker, c.text}}));
  }
}

TEST(MarkdownDocumentTest, LineFeedsMakeRowsAndBlankLinesSpacers) {
  EXPECT_EQ(MarkdownDocument::rows("").size(), 1u);
  const auto rows = outline("# Title\nfirst\n\nsecond\n");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(std::get<0>(rows[2]), Kind::spacer);
  EXPECT_EQ(std::get<0>(rows[4]), Kind::spacer);  // a trailing line feed ends in a spacer
}

TEST(MarkdownDocumentTest, InlineSyntaxBecomesStyledRuns) {
  struct Case {
    const char* text;
    StyledText runs;
  };
  const Case cases[] = {
      {"plain  text", {{.text = "plain  text"}}},
      {"a **bold** word", {{.text = "a "}, {.text = "bold", .emphasised = true}, {.text = " word"}}},
      {"__also__", {{.text = "also", .emphasised = true}}},
      {"*it* and _it_", {{.text = "it", .italic = true}, {.text = " and "}, {.text = "it", .italic = true}}},
      {"**bold *both***", {{.text = "bold ", .emphasised = true}, {.text = "both", .emphasised = true, .italic = true}}},
      {"run `x * y` now", {{.text = "run "}, {.text = "x * y", .code = true}, {.text = " now"}}},
      {"~~gone~~", {{.text = "gone", .struckThrough = true}}},
      {"see [the doc](https://example.com/a)", {{.text = "see "}, {.text = "the doc", .link = "https://example.com/a"}}},
      {"<https://example.com>", {{.text = "https://example.com", .link = "https://example.com"}}},
      {"snake_case_name stays", {{.text = "snake_case_name stays"}}},
      {"2 * 3 * 4", {{.text = "2 * 3 * 4"}}},
      {"**never closed", {{.text = "**never closed"}}},
      {"\\*literal\\*", {{.text = "*literal*"}}},
      {"<b>tags stay text</b>", {{.text = "<b>tags stay text</b>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MarkdownDocument::inlineRuns(c.text), c.runs);
  }
}

TEST(MarkdownDocumentTest, HeadingsAndItemsCarryInlineStyles) {
  const std::vector<MarkdownRow> rows = MarkdownDocument::rows("## Next **steps**\n- call *Ana*");
  EXPECT_EQ(rows[0].content, (StyledText{{.text = "Next "}, {.text = "steps", .emphasised = true}}));
  EXPECT_EQ(rows[1].content, (StyledText{{.text = "call "}, {.text = "Ana", .italic = true}}));
}

}  // namespace
}  // namespace orlume::app
