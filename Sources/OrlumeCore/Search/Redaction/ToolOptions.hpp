// Passwords given to command-line tools: an option that names one ("--password X", "--token=X"),
// and the password options of the tools an administrator uses, one row a tool ("mysql -pX",
// "sshpass -p X", "smbclient -U user%X"), kept as data (Tables/tool-options.txt). Compiled once
// per process; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"

namespace orlume::redaction {

// An option that names a password ("--password X", "--passphrase=X", "--token X",
// "--db-password X"; "--password-stdin" names none).
extern const CredentialPattern kPasswordOption;

// One tool's password option, its fields pieces of a regular expression (see tool-options.txt).
struct ToolOption {
  std::string tools;
  std::string before;
  std::string value;
  std::string after;
  std::u16string anchor;
  int line = 0;  // where it starts in its file
};

// The rows of a tool options file. Throws std::invalid_argument naming the file and line of a
// row it cannot read: an unknown field, a field twice, a row without tools, before, value or
// anchor, a row whose pattern does not compile.
std::vector<ToolOption> parseToolOptions(std::string_view fileName, std::string_view contents);
// The built-in rows ("tool-options.txt"), read on first use.
const std::vector<ToolOption>& toolOptions();
// A row as the source of its pattern (the pieces every pattern shares left for `expanded`).
std::string sourceOf(const ToolOption& tool);
// The pattern of a row's option given again after its value ("redis-cli -a X ping -a X"), the
// pieces every pattern shares left for `expanded`; empty for a row whose option stands in one
// place only.
std::string againOf(const ToolOption& tool);
// The tools' rows as patterns, in the order of their file.
const std::vector<CredentialPattern>& toolOptionPatterns();

}  // namespace orlume::redaction
