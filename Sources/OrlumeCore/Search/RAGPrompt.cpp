#include "OrlumeCore/Search/RAGPrompt.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orlume {

const std::string_view RAGPrompt::system =
    "You answer questions about the user's own captured history (screen + audio).\n"
    "Rules, in order of importance:\n"
    "1. Use ONLY the numbered context below. Never use outside knowledge or guess.\n"
    "2. Cite every claim with the bracketed number of the context it came from, e.g. [2].\n"
    "3. If the context does not contain the answer, say so plainly in one sentence \u2014 do not\n"
    "   fabricate, and do not pad the admission with summaries of what the context does hold.\n"
    "4. Lead with the answer itself in the first sentence. No preamble (\"Based on the\n"
    "   context\u2026\"), no restating the question, no walkthrough of the context, no closing\n"
    "   offers or suggestions.\n"
    "5. Keep the whole answer to three short sentences at most; one is often enough. Use a\n"
    "   short bullet list instead only when the question genuinely asks for several items.\n"
    "6. Prefer the user's own words from the context. Plain prose \u2014 no headings.";

std::string RAGPrompt::localTime(int64_t wallclockNanos, int64_t tzOffsetSeconds) {
  namespace chrono = std::chrono;
  // Whole seconds, floored, in integers: a time a nanosecond before a minute boundary still
  // belongs to the earlier minute.
  const chrono::sys_seconds instant =
      chrono::floor<chrono::seconds>(chrono::sys_time<chrono::nanoseconds>(chrono::nanoseconds(wallclockNanos))) +
      chrono::seconds(tzOffsetSeconds);
  const chrono::sys_days day = chrono::floor<chrono::days>(instant);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss time{instant - day};
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

std::string RAGPrompt::user(std::string_view question, const std::vector<ContextBlock>& blocks,
                            const std::optional<std::string>& temporalNote) {
  std::string prompt = "Question: ";
  prompt += question;
  if (temporalNote) prompt += "\n" + *temporalNote;
  prompt += "\n\nContext:";
  for (const ContextBlock& block : blocks) {
    prompt += "\n[" + std::to_string(block.index) + "] (" +
              localTime(block.citation.capturedWallclock, block.citation.tzOffset) + ") " + block.text;
  }
  prompt += "\n\nAnswer the question using only the context above, citing sources as [n].";
  return prompt;
}

std::vector<int> RAGPrompt::citedIndices(std::string_view answer, const std::vector<int>& available) {
  std::vector<int> cited;
  for (const int n : available) {
    if (answer.find("[" + std::to_string(n) + "]") != std::string_view::npos) cited.push_back(n);
  }
  std::sort(cited.begin(), cited.end());
  cited.erase(std::unique(cited.begin(), cited.end()), cited.end());
  return cited;
}

}  // namespace orlume
