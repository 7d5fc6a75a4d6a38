#include "OrlumeCore/Search/MCPDispatcher.hpp"

#include <algorithm>
#include <cmath>

#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

using json = nlohmann::json;

constexpr int64_t kNanosPerDay = 86'400'000'000'000;

json errorReply(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json resultReply(const json& id, json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

json toolText(const std::string& text) { return {{"content", json::array({{{"type", "text"}, {"text", text}}})}}; }

// Every "«" and "»" of a snippet: the search marks its matches with them.
std::string withoutMatchMarks(std::string text) {
  for (const std::string_view mark : {std::string_view("«"), std::string_view("»")}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
  }
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// A required text argument, trimmed; absent, of another type or blank is the argument error.
std::string requiredText(const json& arguments, const char* name, const char* missing) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) throw MCPDispatcher::MCPError::badArgs(missing);
  std::string text = UnicodeScalars::trimmed(found->get_ref<const std::string&>());
  if (text.empty()) throw MCPDispatcher::MCPError::badArgs(missing);
  return text;
}

}  // namespace

MCPDispatcher::MCPDispatcher(std::shared_ptr<DatabaseReader> reader, std::shared_ptr<const RAGService> rag,
                             std::shared_ptr<const EmbeddingEngine> engine, Clock now)
    : search_(reader, std::move(engine)),
      summaries_(reader),
      rag_(std::move(rag)),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })) {}

const nlohmann::json& MCPDispatcher::toolSchemas() {
  static const json schemas = json::array({
      {{"name", "search_memory"},
       {"description",
        "Keyword search over the user's captured screen text, transcripts, and daily/weekly summaries. Returns ranked "
        "evidence with timestamps and source. Local, no cloud."},
       {"inputSchema",
        {{"type", "object"},
         {"required", json::array({"query"})},
         {"properties",
          {{"query", {{"type", "string"}, {"description", "What to look for"}}},
           {"limit", {{"type", "integer"}, {"description", "Max results (default 12, max 50)"}}},
           {"since_days", {{"type", "number"}, {"description", "Only results from the last N days"}}}}}}}},
      {{"name", "list_summaries"},
       {"description",
        "List the user's daily/weekly activity wrap-ups (consolidation summaries) for a window. The cheapest way to "
        "learn what they did over a period. Local, no cloud."},
       {"inputSchema",
        {{"type", "object"},
         {"properties",
          {{"since_days", {{"type", "number"}, {"description", "How far back (default 14)"}}},
           {"period",
            {{"type", "string"}, {"enum", json::array({"daily", "weekly"})}, {"description", "Filter to one tier"}}}}}}}},
      {{"name", "ask"},
       {"description",
        "Ask a natural-language question about the user's captured history and get a synthesized, cited answer. Uses "
        "cloud synthesis over locally-retrieved, redacted context."},
       {"inputSchema",
        {{"type", "object"},
         {"required", json::array({"question"})},
         {"properties",
          {{"question",
            {{"type", "string"}, {"description", "The question to answer from captured history"}}}}}}}},
  });
  return schemas;
}

std::optional<std::string> MCPDispatcher::handle(std::string_view line) const {
  try {
    json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) {
      return errorReply(nullptr, -32700, "parse error").dump();
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    const auto idMember = message.find("id");
    const bool hasId = idMember != message.end();
    const json id = hasId ? *idMember : json(nullptr);
    const std::string& name = method->get_ref<const std::string&>();

    json reply;
    if (name == "initialize") {
      reply = resultReply(id, {{"protocolVersion", protocolVersion},
                               {"capabilities", {{"tools", json::object()}}},
                               {"serverInfo", {{"name", serverName}, {"version", serverVersion}}}});
    } else if (name == "notifications/initialized" || name == "notifications/cancelled") {
      // Requests are handled one at a time to completion, so there is nothing to cancel.
      return std::nullopt;
    } else if (name == "ping") {
      reply = resultReply(id, json::object());
    } else if (name == "tools/list") {
      reply = resultReply(id, {{"tools", toolSchemas()}});
    } else if (name == "tools/call") {
      const auto params = message.find("params");
      reply = callTool(id, params != message.end() && params->is_object() ? *params : json::object());
    } else {
      if (!hasId) return std::nullopt;
      reply = errorReply(id, -32601, "method not found: " + name);
    }
    // Stored text is what the screen and the microphone gave; a byte that is not UTF-8 becomes
    // U+FFFD so that the request still gets its own reply.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    // Nothing above is expected to throw any more; the client still gets its line.
    return std::string(fallbackLine);
  }
}

nlohmann::json MCPDispatcher::callTool(const json& id, const json& params) const {
  const auto nameMember = params.find("name");
  if (nameMember == params.end() || !nameMember->is_string()) return errorReply(id, -32602, "missing tool name");
  const std::string& name = nameMember->get_ref<const std::string&>();
  const auto argumentsMember = params.find("arguments");
  const json arguments =
      argumentsMember != params.end() && argumentsMember->is_object() ? *argumentsMember : json::object();

  std::string (MCPDispatcher::*tool)(const json&) const = nullptr;
  if (name == "search_memory") {
    tool = &MCPDispatcher::searchMemory;
  } else if (name == "list_summaries") {
    tool = &MCPDispatcher::listSummaries;
  } else if (name == "ask") {
    tool = &MCPDispatcher::ask;
  } else {
    return errorReply(id, -32602, "unknown tool: " + name);
  }
  try {
    // Screen text can hold credentials and card numbers; they do not leave through the tools.
    return resultReply(id, toolText(redactor_.redact((this->*tool)(arguments)).text));
  } catch (const std::exception& error) {
    // A tool's error can quote what it read (a summary, a question): cleaned the same way.
    json result = toolText(redactor_.redact(std::string("Error: ") + error.what()).text);
    result["isError"] = true;
    return resultReply(id, std::move(result));
  }
}

std::optional<int64_t> MCPDispatcher::sinceBound(const json& arguments) const {
  const auto days = arguments.find("since_days");
  if (days == arguments.end() || !days->is_number()) return std::nullopt;
  return SearchQuery::sinceDaysAgo(days->get<double>(), now_());
}

std::string MCPDispatcher::searchMemory(const json& arguments) const {
  const std::string query = requiredText(arguments, "query", "query is required");
  int limit = defaultSearchLimit;
  if (const auto given = arguments.find("limit"); given != arguments.end()) {
    // A limit below 1 would ask for nothing (or, unchecked, for everything): one hit is the least.
    if (given->is_number_unsigned()) {
      limit = static_cast<int>(std::clamp<uint64_t>(given->get<uint64_t>(), 1, maxSearchLimit));
    } else if (given->is_number_integer()) {
      limit = static_cast<int>(std::clamp<int64_t>(given->get<int64_t>(), 1, maxSearchLimit));
    }
  }
  const std::string expression = RAGRetriever::ftsQuery(query);
  if (expression.empty()) return "No searchable terms in the query.";

  const std::vector<SearchHit> hits = search_.search(SearchQuery{.text = expression,
                                                                  .mode = SearchMode::keyword,
                                                                  .since = sinceBound(arguments),
                                                                  .limit = limit,
                                                                  .wholeText = true});
  if (hits.empty()) return "No matches in your captured history for \"" + query + "\".";
  std::vector<std::string> lines;
  lines.reserve(hits.size());
  for (const SearchHit& hit : hits) {
    // The snippet is cut from the stored text as redaction left it whole: a key whose prefix
    // lies outside the snippet is still known as one.
    const std::string snippet =
        hit.wholeText ? redactor_.snippet(*hit.wholeText, hit.snippet).text : withoutMatchMarks(hit.snippet);
    lines.push_back("[" + RAGPrompt::localTime(hit.capturedWallclock, hit.tzOffset) + "] (" + sourceLabel(hit) +
                    ") " + snippet);
  }
  return joined(lines, "\n");
}

std::string MCPDispatcher::listSummaries(const json& arguments) const {
  const int64_t until = now_();
  const int64_t since = sinceBound(arguments).value_or(until - defaultSummaryWindowNanos);
  std::optional<SummaryPeriod> period;
  if (const auto given = arguments.find("period"); given != arguments.end() && given->is_string()) {
    period = summaryPeriodFromString(given->get_ref<const std::string&>());
  }
  const std::vector<Summary> found = summaries_.summariesInWindow(since, until, period);
  if (found.empty()) return "No daily/weekly summaries in that window.";
  std::vector<std::string> blocks;
  blocks.reserve(found.size());
  for (const Summary& summary : found) {
    std::string block = "## " + std::string(toString(summary.period)) + " " + summary.periodKey;
    if (summary.coverageRatio && std::isfinite(*summary.coverageRatio)) {
      block += " · coverage " + std::to_string(static_cast<int64_t>(std::trunc(*summary.coverageRatio * 100))) + "%";
    }
    if (summary.gaps) block += " · gaps: " + *summary.gaps;
    block += "\n" + summary.text.value_or("(not yet synthesized)");
    blocks.push_back(std::move(block));
  }
  return joined(blocks, "\n\n");
}

std::string MCPDispatcher::ask(const json& arguments) const {
  const std::string question = requiredText(arguments, "question", "question is required");
  if (!rag_) return "The ask tool is unavailable (no model configured) — use search_memory or list_summaries.";
  const RAGAnswer answer = rag_->answer(question, std::nullopt, std::nullopt, askContextLimit);
  std::string text;
  if (answer.windowLabel) text += "(scoped to " + *answer.windowLabel + ")\n\n";
  text += answer.text;
  if (!answer.citations.empty()) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < answer.citations.size(); ++i) {
      const Citation& citation = answer.citations[i];
      lines.push_back("[" + std::to_string(i + 1) + "] " + std::string(toString(citation.source)) + " @ " +
                      RAGPrompt::localTime(citation.capturedWallclock, citation.tzOffset));
    }
    text += "\n\nSources:\n" + joined(lines, "\n");
  }
  if (answer.synthesizedLocally) text += "\n\n(answered locally — cloud synthesis unavailable)";
  return text;
}

}  // namespace orlume
