// "search": one keyword search over the captured screen text, transcripts and summaries, one
// printed line per hit. "ask": one question answered from the captured history, by the
// language model when a model key is found, else locally, with its numbered sources. Both open
// the store read-only and write nothing. Handlers follow the dispatcher's contract
// (CommandLine.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: "<terms>" [--since-days N] [--limit N] [dbpath]. The terms are searched as typed
// words (each one quoted, so nothing in them acts as a search operator).
int searchCommand(const CommandArguments& arguments, CommandContext& context);

// Arguments: "<question>" [--since-days N] [--model slug] [dbpath]. Asks with at most 12
// context blocks and a 45 s limit on the model; prints the service's log lines, the answer,
// its sources and either the model's usage or why the answer is local.
int askCommand(const CommandArguments& arguments, CommandContext& context);

struct ScannedArguments {
  std::optional<std::string> text;
  std::optional<std::string> databasePath;
};

// One pass over the arguments: a flag of `flags` takes the argument after it, handed to
// `onFlag` (a flag that comes last is ignored); flags match only exactly; the first other
// argument is the text, each later one the database path.
ScannedArguments scanArguments(const CommandArguments& arguments, std::initializer_list<std::string_view> flags,
                               const std::function<void(std::string_view flag, const std::string& value)>& onFlag);

struct AskSettings {
  std::optional<std::string> text;
  std::optional<double> sinceDays;
  std::string model;
  std::optional<std::string> databasePath;
};

// As scanSearchArguments, with "--model" replacing `model` instead of "--limit".
AskSettings scanAskArguments(const CommandArguments& arguments, std::string model);

struct SearchSettings {
  std::optional<std::string> text;
  std::optional<double> sinceDays;
  int64_t limit = 20;
  std::optional<std::string> databasePath;
};

// One pass over the arguments: a flag takes the argument after it (a flag that comes last is
// ignored); a later flag replaces an earlier one; an unreadable "--since-days" clears the day
// count, an unreadable "--limit" keeps the limit; the first other argument is the text, each
// later one the database path.
SearchSettings scanSearchArguments(const CommandArguments& arguments);

// "--since-days" as a number: the whole text in the C locale's form, no leading white space.
std::optional<double> parseDayCount(std::string_view text);

// The day count as the header shows it: the shortest form that reads back to the same value,
// with ".0" after a whole number ("7.0", "1.5").
std::string dayCountText(double days);

}  // namespace orlume::daemon
