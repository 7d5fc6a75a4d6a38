#include "OrlumeCore/Summaries/ConsolidationPrompts.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/TaggedText.hpp"

namespace orlume {

namespace {

constexpr size_t kReviewCharacters = 800;
constexpr size_t kScreenCharacters = 360;
constexpr size_t kDailySummaryCharacters = 1400;

std::string firstCharacters(std::string_view text, size_t limit) {
  return std::string(text.substr(0, measureGraphemes(text, limit).prefixBytes));
}

struct EntityKindLine {
  std::string_view kind;
  std::string_view header;
  size_t shown;
  std::string_view separator;
};

constexpr std::array<EntityKindLine, 5> kEntityLines{{
    {"person", "Persons", 20, ", "},
    {"organization", "Organizations", 20, ", "},
    {"action_item", "Action items mentioned", 15, "; "},
    {"link", "Links", 20, ", "},
    {"place", "Places", 20, ", "},
}};

}  // namespace

const std::string& ConsolidationPrompts::dailyInstructions() {
  static const std::string text =
      "You write a concise daily activity wrap-up from already-extracted signals: meeting summaries, "
      "representative on-screen content (window titles + the text that was on screen), on-screen activity types, "
      "and named people/links/tasks. Ground every statement in the signals provided \u2014 never invent meetings, "
      "names, or tasks. When the day's capture had gaps, acknowledge them rather than implying full coverage.\n"
      "\n"
      "Give the HEADS-DOWN screen work equal weight with meetings: use the on-screen content and window titles to "
      "say what the user was actually working ON (the apps, documents, code, sites, and topics), not just "
      "\"document work\". Many days have few or no meetings \u2014 those days should still produce a substantive "
      "wrap-up from the screen content.\n"
      "\n"
      "Write 2\u20135 short paragraphs (or tight bullet groups) covering: what the day was mostly spent on (screen "
      "work AND meetings), meeting outcomes, and any open action items. Keep it factual and skimmable \u2014 this "
      "is a memory the user will search later, not a report.\n"
      "\n"
      "Output ONLY the summary inside a single tag:\n"
      "<summary>\n"
      "\u2026the wrap-up\u2026\n"
      "</summary>";
  return text;
}

const std::string& ConsolidationPrompts::weeklyInstructions() {
  static const std::string text =
      "You write a weekly activity wrap-up by reducing a week's daily summaries (provided below). Synthesize "
      "ACROSS the days, don't just concatenate them: the main projects and threads that ran through the week and "
      "how they progressed, recurring meetings and their outcomes, and any action items still open at week's end. "
      "Ground every statement in the daily summaries \u2014 never invent. If some days have no summary (capture "
      "gaps), say the week is partial rather than implying full coverage.\n"
      "\n"
      "Write 3\u20136 short paragraphs (or tight bullet groups): the week's headline themes first, then notable "
      "specifics and open items. Skimmable \u2014 a memory the user will search later.\n"
      "\n"
      "Output ONLY the summary inside a single tag:\n"
      "<summary>\n"
      "\u2026the weekly wrap-up\u2026\n"
      "</summary>";
  return text;
}

const std::string& ConsolidationPrompts::factCheckInstructions() {
  static const std::string text =
      "You are a strict fact-checker. You are given SOURCE material and a DRAFT summary written from it. Return a "
      "corrected version of the draft in which EVERY statement is directly supported by the source.\n"
      "\n"
      "- Remove any claim, name, number, app, or detail that the source does not support \u2014 do not soften it, "
      "delete it.\n"
      "- Fix any statement that misstates the source (wrong name, wrong count, wrong outcome).\n"
      "- Do NOT add new information, and keep everything that IS supported \u2014 the goal is a faithful, complete "
      "summary, not a shorter one.\n"
      "- Preserve the draft's structure and any stated capture gaps.\n"
      "\n"
      "Output ONLY the corrected summary inside a single tag:\n"
      "<summary>\n"
      "\u2026the corrected summary\u2026\n"
      "</summary>";
  return text;
}

std::string ConsolidationPrompts::percent(double ratio) {
  return std::to_string(static_cast<int64_t>(ratio * 100)) + "%";
}

std::string ConsolidationPrompts::placeholder(const std::string& key) {
  return "No notable activity captured for " + key + ".";
}

std::string ConsolidationPrompts::hhmm(int64_t wallclockNanos, int64_t offsetSeconds) {
  return clockText(wallclockNanos, offsetSeconds);
}

std::string ConsolidationPrompts::renderPrompt(const std::string& dayKey, const ConsolidationInputs& inputs,
                                               const CoverageReport& coverage) {
  std::string out = "Day: " + dayKey + "\n";
  out += "Capture coverage: " + percent(coverage.ratio);
  out += coverage.gaps ? " (gaps inside the active day: " + *coverage.gaps + ")\n" : "\n";

  if (inputs.meetings.empty()) {
    out += "\nMeetings: none recorded.\n";
  } else {
    out += "\nMeetings (" + std::to_string(inputs.meetings.size()) + "):\n";
    for (const auto& m : inputs.meetings) {
      out += "- " + m.title.value_or("Untitled meeting") + " \u2014 " + std::to_string(m.speakers) +
             " remote speaker(s)\n";
      const std::string review = firstCharacters(m.summary.value_or(""), kReviewCharacters);
      if (!review.empty()) out += "  " + review + "\n";
    }
  }

  if (!inputs.scenes.empty()) {
    out += "\nOn-screen activity by frame count: ";
    for (size_t i = 0; i < inputs.scenes.size(); ++i) {
      if (i > 0) out += ", ";
      out += inputs.scenes[i].label + " (" + std::to_string(inputs.scenes[i].frames) + ")";
    }
    out += "\n";
  }

  if (!inputs.screen.empty()) {
    out += "\nOn-screen content (richest text per active hour \u2014 app \u00B7 window \u00B7 what was on screen):\n";
    for (const auto& s : inputs.screen) {
      // One line per sample; a row's break between two windows stays a break.
      std::string text = s.text;
      for (char& c : text) {
        if (c == '\n') c = ' ';
      }
      text = withColumnBreaksShown(text);
      out += "- [" + hhmm(s.wallclock, s.tz) + "] " + s.app.value_or("?");
      if (s.title) out += " \u00B7 " + *s.title;
      out += ": " + firstCharacters(text, kScreenCharacters) + "\n";
    }
  }

  std::map<std::string_view, std::vector<const ConsolidationInputs::EntityRow*>> byKind;
  for (const auto& e : inputs.entities) byKind[e.kind].push_back(&e);
  for (const EntityKindLine& line : kEntityLines) {
    const auto it = byKind.find(line.kind);
    if (it == byKind.end()) continue;
    out += "\n" + std::string(line.header) + ": ";
    const size_t shown = std::min(line.shown, it->second.size());
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) out += line.separator;
      out += it->second[i]->name;
    }
    out += "\n";
  }
  return out;
}

std::string ConsolidationPrompts::renderWeekly(const std::string& weekKey, const std::optional<std::string>& gaps,
                                               const std::vector<DailyRow>& rows) {
  std::string out = "Week: " + weekKey + " \u2014 " + std::to_string(rows.size()) +
                    " of 7 days have a captured daily summary";
  out += gaps ? " (" + *gaps + ")\n" : "\n";
  out += "\nDaily summaries to reduce into one weekly wrap-up:\n";
  for (const DailyRow& row : rows) {
    out += "\n== " + row.key;
    if (row.coverage) out += " \u00B7 coverage " + percent(*row.coverage);
    out += " ==\n" + firstCharacters(row.text, kDailySummaryCharacters) + "\n";
  }
  return out;
}

std::string ConsolidationPrompts::renderFactCheck(const std::string& draft, const std::string& source) {
  return "SOURCE (the only ground truth \u2014 every claim must be supported by this):\n" + source +
         "\n\n---\nDRAFT SUMMARY to fact-check:\n" + draft;
}

std::optional<std::string> ConsolidationPrompts::parseSummary(std::string_view reply) {
  return taggedText(reply, "summary");
}

}  // namespace orlume
