// What consolidation says to the language model and how it reads the answer: the three fixed
// instruction texts (daily, weekly, fact-check), the three user messages rendered from the
// store's material, and the tag rule that takes the summary out of a reply. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Summaries/ConsolidationInputs.hpp"
#include "OrlumeCore/Summaries/CoverageReport.hpp"

namespace orlume {

class ConsolidationPrompts {
 public:
  ConsolidationPrompts() = delete;

  static const std::string& dailyInstructions();
  static const std::string& weeklyInstructions();
  static const std::string& factCheckInstructions();

  // The day's message: key, coverage, meetings, frame labels, screen samples, entities.
  static std::string renderPrompt(const std::string& dayKey, const ConsolidationInputs& inputs,
                                  const CoverageReport& coverage);
  // The week's message from its `rows.size()` daily summaries; `gaps` when fewer than seven.
  static std::string renderWeekly(const std::string& weekKey, const std::optional<std::string>& gaps,
                                  const std::vector<DailyRow>& rows);
  // The fact-check message: the source a draft was written from, then the draft.
  static std::string renderFactCheck(const std::string& draft, const std::string& source);

  // "HH:mm" of a screen sample at its own offset.
  static std::string hhmm(int64_t wallclockNanos, int64_t offsetSeconds);

  // The trimmed text between the first "<summary>" and the first "</summary>" after it; nothing
  // when either tag is missing or the text between them is blank.
  static std::optional<std::string> parseSummary(std::string_view reply);

  // ratio × 100 truncated toward zero, then "%".
  static std::string percent(double ratio);
  // "No notable activity captured for <key>."
  static std::string placeholder(const std::string& key);
};

}  // namespace orlume
