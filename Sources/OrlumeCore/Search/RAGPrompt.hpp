// The texts of question answering: the fixed system prompt, the layout of the user prompt, the
// time format of context lines (the row's own local wall time to the minute, "YYYY-MM-DD
// hh:mm", whatever the machine's time zone) and the rule that finds which numbered blocks an
// answer cites. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/RAGAnswer.hpp"

namespace orlume {

struct RAGPrompt {
  // Twelve lines joined by line feeds, none at the end.
  static const std::string_view system;

  // `wallclockNanos` since 1970 shifted by `tzOffsetSeconds` east of GMT.
  static std::string localTime(int64_t wallclockNanos, int64_t tzOffsetSeconds);

  // "Question: <question>", the note on a line of its own when given, an empty line, "Context:",
  // one "[n] (<local time>) <text>" line per block, an empty line and the closing instruction.
  static std::string user(std::string_view question, const std::vector<ContextBlock>& blocks,
                          const std::optional<std::string>& temporalNote);

  // The numbers of `available` that `answer` cites as "[n]", each once, ascending. "[12]"
  // cites neither 1 nor 2.
  static std::vector<int> citedIndices(std::string_view answer, const std::vector<int>& available);
};

}  // namespace orlume
