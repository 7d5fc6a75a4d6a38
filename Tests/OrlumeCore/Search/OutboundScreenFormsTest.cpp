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
  // The built-in tables read.
  EXPECT_FALSE(redaction::labelTables().labels.empty());
  EXPECT_FALSE(redaction::toolOptions().empty());
}

}  // namespace
}  // namespace orlume
