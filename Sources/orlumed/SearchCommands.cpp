#include "orlumed/SearchCommands.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Search/FullTextQuery.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kUsage = "usage: orlume search \"<terms>\" [--since-days N] [--limit N] [dbpath]\n";
constexpr size_t kSnippetCharacters = 160;

std::string hitLabel(const SearchHit& hit) {
  switch (hit.kind) {
    case SearchHit::Kind::screen:
      return hit.appBundleId.value_or("screen");
    case SearchHit::Kind::audio:
      return "audio/" + hit.audioSource.value_or("?");
    case SearchHit::Kind::summary:
      return hit.summaryPeriod.value_or("summary") + " wrap-up";
  }
  return {};
}

// On one line, at most 160 user-perceived characters, cut without an ellipsis.
std::string printedSnippet(std::string snippet) {
  std::replace(snippet.begin(), snippet.end(), '\n', ' ');
  snippet.resize(measureGraphemes(snippet, kSnippetCharacters).prefixBytes);
  return snippet;
}

// The lower bound of the last `days` days; nothing when the span does not fit the clock's range.
std::optional<int64_t> sinceBound(double days, int64_t nowNanos) {
  const double nowProduct = std::trunc(static_cast<double>(nowNanos));
  const double spanProduct = std::trunc(days * 86'400.0 * 1e9);
  const double bound = nowProduct - spanProduct;
  // 2^63 itself is not representable as int64; the largest double below it is.
  constexpr double kLimit = 9223372036854775807.0;
  if (!std::isfinite(bound) || bound >= kLimit || bound < -kLimit) return std::nullopt;
  return static_cast<int64_t>(nowProduct) - static_cast<int64_t>(spanProduct);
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

SearchSettings scanSearchArguments(const CommandArguments& arguments) {
  SearchSettings settings;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--since-days" || argument == "--limit") {
      if (i + 1 == arguments.size()) continue;
      const std::string& value = arguments[++i];
      if (argument == "--since-days") {
        settings.sinceDays = parseDayCount(value);
      } else if (const std::optional<int64_t> limit = parseSignedDecimal(value)) {
        settings.limit = *limit;
      }
      continue;
    }
    if (!settings.text) {
      settings.text = argument;
    } else {
      settings.databasePath = argument;
    }
  }
  return settings;
}

int searchCommand(const CommandArguments& arguments, CommandContext& context) {
  const SearchSettings settings = scanSearchArguments(arguments);
  if (!settings.text || settings.text->empty()) {
    context.out << kUsage;
    return exitUsage;
  }
  std::optional<int64_t> since;
  if (settings.sinceDays) {
    since = sinceBound(*settings.sinceDays, CaptureClock::wallclockNanosNow());
    if (!since) {
      context.err << "search: --since-days " << dayCountText(*settings.sinceDays)
                  << " reaches beyond the dates the store can hold\n";
      return exitUsage;
    }
  }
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
  for (const SearchHit& hit : hits) {
    context.out << "  " << RAGPrompt::localTime(hit.capturedWallclock, hit.tzOffset) << "  [" << hitLabel(hit)
                << "]  " << printedSnippet(hit.snippet) << "\n";
  }
  return exitSuccess;
}

}  // namespace orlume::daemon
