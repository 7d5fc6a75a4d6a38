// The screen forms of ScreenFormCases.hpp, typed whole, wrapped by a terminal and in vim with line
// numbers: no secret of a row is left, and what must stay of it stays; the ordinary lines beside
// them leave whole. And the redactor's tables, which are data: a file it cannot read fails with
// its name and line.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"
#include "ScreenFormCases.hpp"

namespace orlume {
namespace {

using testing::inVim;
using testing::wrapped;

TEST(OutboundScreenFormsTest, NoSecretOfAScreenFormIsLeft) {
  const OutboundRedactor redactor;
  for (const testing::ScreenForm& form : testing::screenForms()) {
    const std::string whole = redactor.redact(form.text).text;
    EXPECT_NE(whole.find(form.kept), std::string::npos) << form.category << ": " << form.text << "\n -> " << whole;
    std::vector<std::string> texts = {form.text, inVim(form.text)};
    if (form.heldWrapped) texts.push_back(wrapped(form.text, 24));
    for (const std::string& text : texts) {
      const std::string left = redactor.redact(text).text;
      for (const std::string& secret : form.secrets) {
        EXPECT_EQ(left.find(secret), std::string::npos) << form.category << ": " << text << "\n -> " << left;
      }
    }
  }
}

TEST(OutboundScreenFormsTest, OrdinaryLinesLeaveWhole) {
  const OutboundRedactor redactor;
  for (const std::string& line : testing::screenOrdinaryLines()) {
    EXPECT_EQ(redactor.redact(line).text, line);
    // (A label that ends its line in vim takes the next line's number: a value may stand there.)
    if (line.find('\n') == std::string::npos) {
      EXPECT_EQ(redactor.redact(inVim(line)).text, inVim(line));
    }
  }
}

TEST(RedactionTablesTest, ABadTableFailsWithItsFileAndLine) {
  using redaction::parseLabelTables;
  using redaction::parseToolOptions;
  const auto message = [](auto read) -> std::string {
    try {
      read();
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "read without an error";
  };
  EXPECT_EQ(message([] { parseLabelTables({{"labels-xx.txt", "# x\npassword heslo\npasword heslo\n"}}); }),
            "labels-xx.txt:3: unknown kind \"pasword\"");
  EXPECT_EQ(message([] { parseLabelTables({{"labels-xx.txt", "pin\n"}}); }), "labels-xx.txt:1: \"pin\" without words");
  const std::string row = "tools   ldap[a-z]+\nbefore  {command}-w[ \\t]+\nvalue   {argument}\nanchor  ldap\n";
  EXPECT_EQ(parseToolOptions("tools.txt", "# x\n\n" + row).size(), 1u);
  EXPECT_EQ(message([&] { parseToolOptions("tools.txt", row + "valeu   x\n"); }), "tools.txt:5: unknown field \"valeu\"");
  EXPECT_EQ(message([&] { parseToolOptions("tools.txt", row + "tools   x\n"); }), "tools.txt:5: \"tools\" twice in one row");
  EXPECT_EQ(message([] { parseToolOptions("tools.txt", "\ntools   ldap\nvalue   {argument}\nanchor  ldap\n"); }),
            "tools.txt:2: a tool's row needs tools, before, value and anchor");
  EXPECT_EQ(message([] { parseToolOptions("tools.txt", "tools   (ldap\nbefore  -w \nvalue   x\nanchor  ldap\n"); })
                .substr(0, 47),
            "tools.txt:1: the row's pattern does not compile");
  // A row whose pattern for its option given again does not build fails as well.
  EXPECT_EQ(message([] { parseToolOptions("tools.txt", "\n\ntools   x(\nbefore  {command}-p\nvalue   v\nafter   )\nanchor  x\n"); })
                .substr(0, 74),
            "tools.txt:3: the row's pattern for its option given again does not compile");
  // The built-in tables read.
  EXPECT_FALSE(redaction::labelTables().labels.empty());
  EXPECT_FALSE(redaction::toolOptions().empty());
}

// What the daemon says at its start: every table entry that cannot be read, by its file and line,
// and nothing when all read.
TEST(RedactionTablesTest, EveryTableThatCannotBeReadIsReported) {
  EXPECT_EQ(OutboundRedactor::tableProblems(), std::vector<std::string>{});
  // The built-in check reads every table of rows: any one of them broken is told, by its file
  // and line.
  for (const std::string_view broken : redaction::embeddedRedactionTableNames()) {
    if (!broken.starts_with("labels-") && broken != "tool-options.txt" && broken != "ordinary-names.txt") continue;
    const auto tables = [&](std::string_view name) -> std::optional<std::string_view> {
      if (name != broken) return redaction::embeddedRedactionTable(name);
      return name.starts_with("labels-") ? "password heslo\nhaslo heslo\n"
             : name == "tool-options.txt" ? "tools   (ldap\nbefore  -w \nvalue   x\nanchor  ldap\n"
                                          : "stem windows\nstme sprint\n";
    };
    const std::vector<std::string> told = redaction::builtInProblems(tables);
    ASSERT_EQ(told.size(), 1u) << broken;
    EXPECT_TRUE(told[0].starts_with(std::string(broken) + ":")) << told[0];
  }
  EXPECT_EQ(OutboundRedactor::tableProblemLines({}), std::vector<std::string>{});
  EXPECT_EQ(OutboundRedactor::tableProblemLines({"tool-options.txt:3: a tool's row needs tools, before, value and anchor"}),
            std::vector<std::string>{"\u26A0\uFE0F redaction: tool-options.txt:3: a tool's row needs tools, before, value "
                                     "and anchor \u2014 nothing is sent to the language model until it is mended"});
  const std::vector<std::string> problems = redaction::problemsOfTables({
      {"labels-xx.txt", "password heslo\nhaslo heslo\n"},
      {"tool-options.txt", "tools   (ldap\nbefore  -w \nvalue   x\nanchor  ldap\n"},
      {"ordinary-names.txt", "stem windows\nstme sprint\n"},
      {"labels-yy.txt", "pin pin\n"},
      {"code-words.txt", "http\n"},
  });
  // A rule that does not compile is an error, never a rule left out; so is its pattern of an
  // option given again.
  const auto refused = [](const redaction::CredentialPattern& pattern) -> std::string {
    try {
      redaction::compiledPattern(pattern);
    } catch (const std::logic_error& error) {
      return error.what();
    }
    return "compiled";
  };
  EXPECT_EQ(refused({"(ldap"}), "a redaction pattern does not compile: (ldap");
  redaction::CredentialPattern again{"ldap -w ({argument})"};
  EXPECT_EQ(refused(again), "compiled");
  again.again = "(-w";
  EXPECT_EQ(refused(again), "a redaction pattern does not compile: (-w");
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "labels-xx.txt:2: unknown kind \"haslo\"");
  EXPECT_EQ(problems[1].substr(0, 47), "tool-options.txt:1: the row's pattern does not ");
  EXPECT_EQ(problems[2], "ordinary-names.txt:2: not \"stem <word>\" or \"name <word>\"");
}

}  // namespace
}  // namespace orlume
