#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"

#include <array>
#include <cstdio>

#include "OrlumeCore/Common/CommandNumbers.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/OffsetDateText.hpp"
#include "OrlumeCore/Common/TaggedText.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

constexpr size_t kMaxTitleCharacters = 80;

// The title as the model wrote it, without the quotes and spaces it tends to wrap it in.
std::string unquoted(std::string text) {
  static constexpr std::array<std::string_view, 5> wrappers = {"\"", "\u201C", "\u201D", "'", " "};
  bool trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (const std::string_view w : wrappers) {
      if (text.starts_with(w)) {
        text.erase(0, w.size());
        trimmed = true;
      }
      if (text.ends_with(w)) {
        text.erase(text.size() - w.size());
        trimmed = true;
      }
    }
  }
  return text;
}

// A title that repeats the instruction about titles instead of following it.
bool echoesTheInstruction(const std::string& title) {
  std::string lower;
  UnicodeScalars::lowercased(title).toUTF8String(lower);
  for (const char* words : {"words naming", "never generic", "no quotes"}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

std::optional<MeetingSynthesisJobHandler::Target> eligibleTarget(DatabaseConnection& c, int64_t id,
                                                                 std::string& detectReason) {
  std::optional<MeetingSynthesisJobHandler::Target> target;
  c.forEach(
      "SELECT start_wallclock AS s, end_wallclock AS e, tz_offset AS tz,\n"
      "       dominant_app_bundle_id AS app, speaker_count AS sc, detect_reason AS dr\n"
      "  FROM meeting\n"
      " WHERE id = ? AND deleted_at IS NULL AND state != 'dismissed'\n"
      "   AND synthesized_at IS NULL",
      [&](Statement& row) {
        target = MeetingSynthesisJobHandler::Target{row.get<int64_t>("s"), row.get<int64_t>("e"),
                                                    row.get<int64_t>("tz"),
                                                    row.get<std::optional<std::string>>("app"),
                                                    row.get<int64_t>("sc")};
        detectReason = row.get<std::string>("dr");
      },
      id);
  return target;
}

std::vector<MeetingSynthesisJobHandler::TranscriptLine> transcriptLines(DatabaseConnection& c, int64_t start,
                                                                        int64_t end) {
  std::vector<MeetingSynthesisJobHandler::TranscriptLine> lines;
  c.forEach(
      "SELECT t.captured_wallclock AS wc, t.source, t.text, s.name AS speaker\n"
      "  FROM transcript t\n"
      "  LEFT JOIN speaker s ON s.id = t.speaker_id AND s.deleted_at IS NULL\n"
      " WHERE t.deleted_at IS NULL AND t.echo_of IS NULL\n"
      "   AND t.captured_wallclock >= ? AND t.captured_wallclock <= ?\n"
      " ORDER BY t.captured_wallclock",
      [&](Statement& row) {
        const auto source = row.get<std::optional<std::string>>("source");
        std::string who = "Them";
        if (source == "microphone") {
          who = "You";
        } else if (auto name = row.get<std::optional<std::string>>("speaker")) {
          who = std::move(*name);
        }
        lines.push_back({row.get<int64_t>("wc"), std::move(who), row.get<std::string>("text")});
      },
      start, end);
  return lines;
}

}  // namespace

std::optional<std::string> MeetingSynthesisJobHandler::Parsed::composedSummary() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "\n\n") + part; };
  if (summary) add(*summary);
  if (decisions) add("Decisions\n" + *decisions);
  if (actions) add("Action items\n" + *actions);
  if (text.empty()) return std::nullopt;
  return text;
}

MeetingSynthesisJobHandler::MeetingSynthesisJobHandler(std::shared_ptr<DatabaseWriter> dbPool,
                                                       std::shared_ptr<LLMClient> client, OutboundRedactor redactor,
                                                       std::shared_ptr<ResourceGovernor> governor, Clock now, Log log)
    : dbPool_(std::move(dbPool)),
      client_(std::move(client)),
      redactor_(std::move(redactor)),
      governor_(std::move(governor)),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })),
      log_(log ? std::move(log) : Log([](std::string_view) {})) {}

const std::string& MeetingSynthesisJobHandler::reviewPrompt() {
  static const std::string text = R"PROMPT(You turn a diarized meeting transcript into a structured meeting review.

Grounding: base every statement on the transcript — never invent names, decisions, dates, or tasks. When a field has no support in the transcript, write "Not specified" rather than guessing. "You" is the user's own microphone; remote speakers are named or labelled "Them". Time offsets are minutes:seconds from the meeting start.

Title: 3 to 8 words naming what this meeting was actually about — specific, no quotes, never generic like "Team Meeting".

Review sections — keep EVERY heading below, in this order, even when a section has nothing (write "None" under it):
- Meeting Overview: Date & Time, Meeting Type, Duration, Primary Purpose (1–2 sentences on the main objective).
- Attendees: one line each — Name | Role/Title | Organization | Participation (Active/Passive/Brief).
- Discussion Topics: numbered; each names the topic, its key points, focus level (High/Medium/Low), and the outcome or resolution.
- Decisions Made: each gives Decision, Context (why it was needed), Impact (who/what it affects), Timeline (when it takes effect).
- Action Items: each gives Task, Owner, Deadline (or "TBD"), Dependencies (what must happen first), Priority (High/Medium/Low).
- Follow-up Requirements: Next Meeting, Reports Due, Check-ins, Escalations.
- Key Concerns & Blockers: each gives Issue, Impact, Status (Resolved/Pending/Escalated).
- Important Dates & Deadlines: every date, deadline, or milestone mentioned.

Analysis: quote critical decisions verbatim where the transcript allows; flag any item lacking a clear owner or deadline; flag conflicting information or unresolved disagreements; surface implicit action items discussed but never explicitly assigned; highlight anything urgent needing immediate attention.

Output ONLY the two tags below as your ENTIRE response. Begin your reply IMMEDIATELY with the characters "<title>" — write no analysis, reasoning, planning, or commentary before, between, or after the tags; put all of your thinking straight into the report itself. The full markdown review goes inside <summary> using exactly these headings:
<title>Q3 delivery plan and open risks</title>
<summary>
## Meeting Overview
- **Date & Time**: …
- **Meeting Type**: …
- **Duration**: …
- **Primary Purpose**: …

## Attendees
- …

## Discussion Topics
1. …

## Decisions Made
- …

## Action Items
- …

## Follow-up Requirements
- …

## Key Concerns & Blockers
- …

## Important Dates & Deadlines
- …
</summary>)PROMPT";
  return text;
}

std::vector<MeetingSynthesisJobHandler::TranscriptLine> MeetingSynthesisJobHandler::outboundLines(
    std::vector<TranscriptLine> lines, const OutboundRedactor& redactor, int64_t& redactions) {
  std::string whole;
  std::vector<std::pair<size_t, size_t>> at;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) whole += '\n';
    at.emplace_back(whole.size(), whole.size() + lines[i].text.size());
    whole += lines[i].text;
  }
  const OutboundRedactor::Found found = redactor.find(whole);
  for (size_t i = 0; i < lines.size(); ++i) {
    OutboundRedactor::Result piece = OutboundRedactor::cut(whole, found, at[i].first, at[i].second);
    redactions += piece.redactionCount;
    lines[i].text = std::move(piece.text);
  }
  return lines;
}

MeetingSynthesisJobHandler::Rendered MeetingSynthesisJobHandler::renderTranscript(
    const std::vector<TranscriptLine>& lines, int64_t start, int64_t maxChars) {
  std::vector<std::string> rendered;
  std::vector<int64_t> sizes;
  int64_t total = 0;
  for (const TranscriptLine& line : lines) {
    const int64_t secs = std::max<int64_t>((line.t - start) / 1'000'000'000, 0);
    char offset[32];
    std::snprintf(offset, sizeof offset, "[%lld:%02d] ", static_cast<long long>(secs / 60), static_cast<int>(secs % 60));
    rendered.push_back(offset + line.who + ": " + line.text);
    sizes.push_back(graphemeCount(rendered.back()) + 1);
    total += sizes.back();
  }
  size_t first = 0;
  while (total > maxChars && rendered.size() - first >= 2) {
    total -= sizes[first];
    ++first;
  }
  Rendered result;
  result.truncated = first > 0;
  for (size_t i = first; i < rendered.size(); ++i) {
    if (i > first) result.text += "\n";
    result.text += rendered[i];
  }
  return result;
}

std::string MeetingSynthesisJobHandler::userPrompt(const Target& target, const Rendered& transcript) {
  const int64_t minutes = std::max<int64_t>((target.end - target.start) / 60'000'000'000, 1);
  std::string text = "Meeting metadata: started " +
                     formatOffsetDate(target.start, "EEE d MMM yyyy, h:mm a", target.tzOffset) + " \u00B7 duration " +
                     std::to_string(minutes) + " min \u00B7 " + std::to_string(target.speakerCount) +
                     " distinct remote speaker(s)";
  if (target.app) text += " \u00B7 app " + *target.app;
  if (transcript.truncated) text += " \u00B7 NOTE: transcript truncated, the END is complete";
  text += "\n\nDiarized transcript (\"You\" = the user's own microphone; offsets are minutes:seconds from the start):\n";
  return text + transcript.text;
}

MeetingSynthesisJobHandler::Parsed MeetingSynthesisJobHandler::parse(std::string_view answer) {
  Parsed parsed;
  if (auto title = taggedText(answer, "title")) {
    std::string joined;
    for (const char c : *title) {
      if (c == '\n') {
        joined += ' ';
      } else {
        joined += c;
      }
    }
    joined = unquoted(std::move(joined));
    if (graphemeCount(joined) > static_cast<int64_t>(kMaxTitleCharacters)) {
      joined = firstGraphemes(joined, kMaxTitleCharacters);
    }
    if (!joined.empty() && !echoesTheInstruction(joined)) parsed.title = std::move(joined);
  }
  parsed.summary = taggedText(answer, "summary");
  parsed.decisions = taggedText(answer, "decisions");
  parsed.actions = taggedText(answer, "actions");
  return parsed;
}

void MeetingSynthesisJobHandler::handle(const Job& job) {
  const std::optional<int64_t> id = job.payload ? parseSignedDecimal(*job.payload) : std::nullopt;
  if (!id) throw SynthesisError(SynthesisError::Code::badPayload);
  if (governor_ && governor_->permit(WorkClass::maintenance).kind() == Verdict::Kind::postpone) {
    throw SynthesisError(SynthesisError::Code::governorPostponed);
  }
  const std::string tag = "#" + std::to_string(*id);
  std::string detectReason;
  const auto target = dbPool_->read([&](DatabaseConnection& c) { return eligibleTarget(c, *id, detectReason); });
  if (!target) {
    log_("meeting synthesis: " + tag + " no longer eligible \u2014 skipped");
    return;
  }
  const auto lines = dbPool_->read([&](DatabaseConnection& c) { return transcriptLines(c, target->start, target->end); });

  // The review is written from the meeting as it was read above; a merge, split, re-detection
  // with other bounds or another review in the meantime makes it stale, and a stale review
  // must not overwrite the newer state.
  const auto store = [&](const std::optional<std::string>& title, const std::optional<std::string>& summary,
                         const std::string& model) {
    const bool stored = dbPool_->write([&](DatabaseConnection& c) {
      c.execute(
          "UPDATE meeting SET title = ?, summary = ?, synthesized_at = ?, synthesis_model = ?\n"
          " WHERE id = ? AND deleted_at IS NULL\n"
          "   AND synthesized_at IS NULL AND start_wallclock = ? AND end_wallclock = ? AND detect_reason = ?",
          title, summary, now_(), model, *id, target->start, target->end, detectReason);
      return c.changes() > 0;
    });
    if (!stored) log_("meeting synthesis: " + tag + " changed while it was reviewed \u2014 dropped, to be synthesized again");
    return stored;
  };

  if (lines.empty()) {
    if (store(std::nullopt, std::nullopt, noTranscriptModel)) {
      log_("meeting synthesis: " + tag + " has no transcript lines \u2014 marked, nothing written");
    }
    return;
  }
  int64_t redactions = 0;
  const Rendered rendered = renderTranscript(outboundLines(lines, redactor_, redactions), target->start, maxTranscriptChars);
  const OutboundRedactor::Result outbound = redactor_.redact(userPrompt(*target, rendered));
  redactions += outbound.redactionCount;
  if (redactions > 0) {
    log_("meeting synthesis: " + tag + " redacted " + std::to_string(redactions) +
         " secret-shaped string(s) before send");
  }
  const std::string answer = synthesizeForJob(*client_, reviewPrompt(), outbound.text);
  log_("DIAG125 raw answer (" + std::to_string(graphemeCount(answer)) + " chars)");
  const Parsed parsed = parse(answer);
  log_("DIAG125 parsed: title=" + parsed.title.value_or("nil") +
       " summaryChars=" + std::to_string(parsed.summary ? graphemeCount(*parsed.summary) : -1));
  if (!parsed.title && !parsed.summary) throw SynthesisError(SynthesisError::Code::emptyAnswer);
  if (store(parsed.title, parsed.composedSummary(), client_->modelName())) {
    log_("meeting synthesis: " + tag + " titled \"" + parsed.title.value_or("\u2014") + "\" (" + client_->modelName() +
         ")");
  }
}

}  // namespace orlume
