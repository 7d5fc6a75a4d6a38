#include "orlumed/SearchCommands.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/FullTextQuery.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Speech/SoundAwaitingTranscription.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlumed/AnsweringService.hpp"
#include "orlumed/CloudLanguageModel.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "usage: orlumed search \"<terms>\" [--since-days N] [--limit N] [dbpath]\n";
constexpr const char* kAskUsage = "usage: orlumed ask \"<question>\" [--since-days N] [--model slug] [dbpath]\n";
constexpr int kAskLimit = 12;
constexpr size_t kSnippetCharacters = 160;

// On one line, at most 160 user-perceived characters, cut without an ellipsis; a column break
// (two windows' words on one row) reads as it does in the app, never as a raw tab.
std::string printedSnippet(std::string snippet) {
  std::replace(snippet.begin(), snippet.end(), '\n', ' ');
  snippet = withColumnBreaksShown(snippet);
  snippet.resize(measureGraphemes(snippet, kSnippetCharacters).prefixBytes);
  return snippet;
}

// The lower bound of "--since-days" for `command`, or the line that says why there is none.
std::optional<int64_t> sinceFor(std::string_view command, const std::optional<double>& days, CommandContext& context,
                                bool& outOfRange) {
  outOfRange = false;
  if (!days) return std::nullopt;
  const std::optional<int64_t> since = SearchQuery::sinceDaysAgo(*days, CaptureClock::wallclockNanosNow());
  if (!since) {
    context.err << command << ": --since-days " << dayCountText(*days)
                << " reaches beyond the dates the store can hold\n";
    outOfRange = true;
  }
  return since;
}

void printAnswer(const RAGAnswer& answer, const std::string& model, double latencySeconds,
                 const FireworksLLMClient* client, CommandContext& context) {
  std::ostream& out = context.out;
  if (answer.windowLabel) out << "\n(scoped to " << *answer.windowLabel << ")\n";
  out << "\n" << answer.text << "\n\n";
  if (!answer.citations.empty()) {
    out << "Sources:\n";
    for (size_t i = 0; i < answer.citations.size(); ++i) {
      const Citation& citation = answer.citations[i];
      const int n = static_cast<int>(i) + 1;
      const bool cited = std::find(answer.citedIndices.begin(), answer.citedIndices.end(), n) != answer.citedIndices.end();
      out << "  " << (cited ? "\u2713" : " ") << " [" << n << "] " << toString(citation.source) << " @ "
          << RAGPrompt::localTime(citation.capturedWallclock, citation.tzOffset) << " \u2014 "
          << withColumnBreaksShown(citation.snippet)
          << "\n";
    }
  }
  if (answer.synthesizedLocally) {
    out << "\n\u26a0\ufe0f  answered locally (" << answer.note.value_or("no model")
        << ") \u2014 cloud synthesis not used\n";
    return;
  }
  const FireworksLLMClient::UsageCounts usage = client ? client->usage()->read() : FireworksLLMClient::UsageCounts{};
  char latency[32];
  std::snprintf(latency, sizeof latency, "%.2f", latencySeconds);
  out << "\nmodel=" << answer.model.value_or(model) << "  latency=" << latency << "s  tokens: prompt " << usage.prompt
      << " + completion " << usage.completion << " = " << usage.total << "\n";
}

}  // namespace

std::optional<double> parseDayCount(std::string_view text) {
  // from_chars takes no leading "+"; a number written with one still reads.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string dayCountText(double days) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof(text), days);
  std::string written(text, error == std::errc() ? end : text);
  if (std::isfinite(days) && written.find_first_of(".e") == std::string::npos) written += ".0";
  return written;
}

bool namesExistingDatabaseFile(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  std::error_code error;
  const fs::path path(word);
  if (!fs::is_regular_file(path, error)) return false;
  const auto size = fs::file_size(path, error);
  return !error && size > 0;
}

ScannedArguments scanArguments(
    const CommandArguments& arguments, std::initializer_list<std::string_view> flags,
    const std::function<void(std::string_view flag, const std::optional<std::string>& value)>& onFlag,
    const DatabaseFileTest& isDatabaseFile) {
  std::vector<std::string> words;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
      onFlag(argument, i + 1 < arguments.size() ? std::optional<std::string>(arguments[++i]) : std::nullopt);
      continue;
    }
    words.push_back(argument);
  }
  ScannedArguments scanned;
  if (words.empty()) return scanned;
  // "orlumed search Bluefin rollout Thursday" searches three words; only a file that is there
  // can be meant as the database.
  if (words.size() > 1 && isDatabaseFile && isDatabaseFile(words.back())) {
    scanned.databasePath = words.back();
    words.pop_back();
  }
  std::string text;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (!text.empty()) text += ' ';
    text += word;
  }
  scanned.text = std::move(text);
  return scanned;
}

namespace {

// A mistyped limit must not quietly search for the default number of hits, or for none.
int64_t parseLimit(const std::optional<std::string>& value) {
  const std::optional<int64_t> limit = value ? parseSignedDecimal(*value) : std::nullopt;
  if (limit && *limit >= 1) return *limit;
  throw std::invalid_argument(value ? "--limit " + *value + " \u2014 the number of hits is a whole number, at least 1"
                                    : std::string("--limit needs a number of hits after it"));
}

}  // namespace

SearchSettings scanSearchArguments(const CommandArguments& arguments, const DatabaseFileTest& isDatabaseFile) {
  SearchSettings settings;
  const ScannedArguments scanned = scanArguments(
      arguments, {"--since-days", "--limit"},
      [&](std::string_view flag, const std::optional<std::string>& value) {
        if (flag == "--since-days") {
          if (value) settings.sinceDays = parseDayCount(*value);
        } else {
          settings.limit = parseLimit(value);
        }
      },
      isDatabaseFile);
  settings.text = scanned.text;
  settings.databasePath = scanned.databasePath;
  return settings;
}

AskSettings scanAskArguments(const CommandArguments& arguments, std::string model,
                             const DatabaseFileTest& isDatabaseFile) {
  AskSettings settings;
  settings.model = std::move(model);
  const ScannedArguments scanned = scanArguments(
      arguments, {"--since-days", "--model"},
      [&](std::string_view flag, const std::optional<std::string>& value) {
        if (flag == "--since-days") {
          if (value) settings.sinceDays = parseDayCount(*value);
        } else if (value) {
          settings.model = *value;
        }
      },
      isDatabaseFile);
  settings.text = scanned.text;
  settings.databasePath = scanned.databasePath;
  return settings;
}

int searchCommand(const CommandArguments& arguments, CommandContext& context) {
  SearchSettings settings;
  try {
    settings = scanSearchArguments(arguments);
  } catch (const std::invalid_argument& error) {
    context.err << "search: " << error.what() << "\n" << kUsage;
    return exitUsage;
  }
  if (!settings.text || settings.text->empty()) {
    context.out << kUsage;
    return exitUsage;
  }
  bool outOfRange = false;
  const std::optional<int64_t> since = sinceFor("search", settings.sinceDays, context, outOfRange);
  if (outOfRange) return exitUsage;
  const std::shared_ptr<DatabaseReadOnlyPool> reader =
      openUserDatabaseReader(userDatabaseURL(settings.databasePath, context), context);
  const SearchService service(reader, nullptr);
  // Far beyond any screenful; also keeps the conversion to the query's integer safe.
  const int limit = static_cast<int>(std::clamp<int64_t>(settings.limit, 0, SearchService::maxLimit));
  const std::vector<SearchHit> hits = service.search(SearchQuery{.text = FullTextQuery::quotedTerms(*settings.text),
                                                                 .mode = SearchMode::keyword,
                                                                 .since = since,
                                                                 .limit = limit});
  context.out << "search: " << hits.size() << " hit(s) for \"" << *settings.text << "\"";
  if (settings.sinceDays) context.out << " in last " << dayCountText(*settings.sinceDays) << " day(s)";
  context.out << "\n";
  if (hits.empty()) {
    const SpeechModel model = speechModelInUseOrDefault(context.environment(std::string(speechModelVariable)));
    if (const std::optional<std::string> note = soundAwaitingTranscriptionNote(*reader, model)) {
      context.out << "  " << *note << "\n";
    }
  }
  for (const SearchHit& hit : hits) {
    context.out << "  " << RAGPrompt::localTime(hit.capturedWallclock, hit.tzOffset) << "  [" << sourceLabel(hit)
                << "]  " << printedSnippet(hit.snippet) << "\n";
  }
  return exitSuccess;
}

int askCommand(const CommandArguments& arguments, CommandContext& context) {
  const AskSettings settings = scanAskArguments(arguments, cloudModelName(std::nullopt, context.environment));
  if (!settings.text || settings.text->empty()) {
    context.out << kAskUsage;
    return exitUsage;
  }
  const std::shared_ptr<DatabaseReadOnlyPool> reader =
      openUserDatabaseReader(userDatabaseURL(settings.databasePath, context), context);
  const std::shared_ptr<const FireworksLLMClient> client =
      cloudLanguageModel(settings.model, context.environment, context.modelKeySource());
  if (!client) {
    context.err << "ask: no Fireworks key (" << KeychainAPIKeySource().places() << ") \u2014 answering locally\n";
  }
  const RAGService service = answeringService(reader, embeddingEngineOnFirstUse(context), client,
                                              [&context](std::string_view line) { context.out << "ask: " << line << "\n"; });

  bool outOfRange = false;
  const std::optional<int64_t> since = sinceFor("ask", settings.sinceDays, context, outOfRange);
  if (outOfRange) return exitUsage;

  const auto start = std::chrono::steady_clock::now();
  const RAGAnswer answer = service.answer(*settings.text, since, std::nullopt, kAskLimit);
  const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printAnswer(answer, settings.model, latency, client.get(), context);
  return exitSuccess;
}

}  // namespace orlume::daemon
