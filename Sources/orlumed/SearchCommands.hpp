// "search": one keyword search over the captured screen text, transcripts and summaries, one
// printed line per hit. Opens the store read-only and writes nothing. Handlers follow the
// dispatcher's contract (CommandLine.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: "<terms>" [--since-days N] [--limit N] [dbpath]. The terms are searched as typed
// words (each one quoted, so nothing in them acts as a search operator).
int searchCommand(const CommandArguments& arguments, CommandContext& context);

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
