#include "orlume/AppCommands.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "OrlumeCore/Common/CommandNumbers.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Search/TimelineAligner.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/AudioSelftest.hpp"
#include "orlume/AppCore/FullTextPrefixQuery.hpp"
#include "orlume/AppCore/QueryReports.hpp"
#include "orlume/AppCore/ReadPathReport.hpp"
#include "orlume/AppCore/StoreReadSelftest.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

constexpr int kSearchLimit = 20;
constexpr int kAlignLimit = 20;
constexpr int64_t kAlignStalenessNanos = 300'000'000'000;

int usage(AppCommandContext& context, const char* text) {
  context.err << text << "\n";
  context.err.flush();
  return exitUsage;
}

std::string joined(CommandArguments::const_iterator begin, CommandArguments::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) {
    if (!text.empty()) text.push_back(' ');
    text += *it;
  }
  return text;
}

std::optional<SearchMode> searchModeFromWord(const std::string& word) {
  if (word == "keyword") return SearchMode::keyword;
  if (word == "semantic") return SearchMode::semantic;
  if (word == "hybrid") return SearchMode::hybrid;
  return std::nullopt;
}

const char* searchModeWord(SearchMode mode) {
  switch (mode) {
    case SearchMode::keyword:
      return "keyword";
    case SearchMode::semantic:
      return "semantic";
    case SearchMode::hybrid:
      return "hybrid";
  }
  return "keyword";
}

// The app's default store for the reports, or the "read FAILED" line when it cannot be had.
std::shared_ptr<DatabaseReadOnlyPool> defaultReader(AppCommandContext& context) {
  try {
    return AppReaderFactory::makeReader(context.directories(), context.makeKeyStore);
  } catch (const std::exception& error) {
    context.out << "read FAILED \u2014 " << error.what() << "\n";
    return nullptr;
  }
}

}  // namespace

std::optional<int64_t> boundNanos(double seconds) {
  if (std::isnan(seconds)) return std::nullopt;
  const double nanos = std::trunc(seconds * 1e9);
  // 2^63 is exactly representable; anything at or past it is out of range.
  constexpr double limit = 9223372036854775808.0;
  if (nanos >= limit) return std::numeric_limits<int64_t>::max();
  if (nanos < -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(nanos);
}

int storeReadCommand(const CommandArguments& arguments, AppCommandContext& context) {
  constexpr const char* kUsage = "usage: orlume store-read <dbpath> <expectMin> <timeoutSec>";
  if (arguments.size() != 3) return usage(context, kUsage);
  const std::optional<int64_t> expectMin = parseSignedDecimal(arguments[1]);
  const std::optional<double> timeout = parseDecimalSeconds(arguments[2]);
  if (!expectMin || !timeout) return usage(context, kUsage);
  StoreReadSelftest selftest(arguments[0], *expectMin, *timeout,
                             {.wallclockNow = context.wallclockNow,
                              .sleep = context.sleep,
                              .openReader = [](const fs::path& url) -> std::shared_ptr<DatabaseReader> {
                                return AppReaderFactory::openWithoutKey(url);
                              }});
  return selftest.run(context.out, context.err);
}

int installDaemonCommand(const CommandArguments&, AppCommandContext& context) {
  const auto lifecycle = context.makeLifecycle();
  try {
    // A unit naming a program that is not there would start nothing, over and over.
    if (!lifecycle->canManageLoginItems()) {
      throw DaemonLifecycleError(DaemonLifecycleError::Code::invalidProgramPath,
                                 "no daemon program installed beside this one");
    }
    lifecycle->registerAgent();
  } catch (const std::exception& error) {
    context.err << "install-daemon: FAILED \u2014 " << error.what() << "\n"
                << "(the daemon's user unit needs orlumed installed beside orlume and a running systemd user "
                   "manager)\n";
    context.err.flush();
    return exitFailure;
  }
  context.out << "install-daemon: registered '" << DaemonLifecycle::agentLabel
              << "' \u2014 status=" << toString(lifecycle->status()) << "\n";
  context.out << "If status is requiresApproval, the unit is masked: run systemctl --user unmask "
              << DaemonLifecycle::unitName << "\n";
  return exitSuccess;
}

int uninstallDaemonCommand(const CommandArguments&, AppCommandContext& context) {
  const auto lifecycle = context.makeLifecycle();
  try {
    lifecycle->unregisterAgent();
  } catch (const std::exception& error) {
    context.err << "uninstall-daemon: FAILED \u2014 " << error.what() << "\n";
    context.err.flush();
    return exitFailure;
  }
  context.out << "uninstall-daemon: unregistered '" << DaemonLifecycle::agentLabel << "'\n";
  return exitSuccess;
}

int lifecycleStatusCommand(const CommandArguments&, AppCommandContext& context) {
  context.out << "lifecycle: " << DaemonLifecycle::agentLabel << " \u2192 "
              << toString(context.makeLifecycle()->status()) << "\n";
  return exitSuccess;
}

int searchCommand(const CommandArguments& arguments, AppCommandContext& context) {
  if (arguments.size() < 2) return usage(context, "usage: orlume search <dbpath> [--mode keyword|semantic|hybrid] <query\u2026>");
  auto queryBegin = arguments.begin() + 1;
  SearchMode mode = SearchMode::hybrid;
  // Only in the first place is "--mode" the option; anywhere else it is a word to search for.
  if (arguments.size() - 1 >= 2 && *queryBegin == "--mode") {
    const std::optional<SearchMode> chosen = searchModeFromWord(*(queryBegin + 1));
    if (!chosen) {
      context.err << "unknown --mode '" << *(queryBegin + 1) << "' (keyword|semantic|hybrid)\n";
      context.err.flush();
      return exitUsage;
    }
    mode = *chosen;
    queryBegin += 2;
  }
  const std::string query = joined(queryBegin, arguments.end());
  if (query.empty()) return usage(context, "usage: orlume search <dbpath> [--mode \u2026] <query\u2026>");

  const auto reader = AppReaderFactory::openAt(arguments[0], context.makeKeyStore);
  std::shared_ptr<const EmbeddingEngine> embedder;
  if (mode != SearchMode::keyword) {
    embedder = context.buildEmbedder(context.err);
    if (!embedder) {
      context.out << "(semantic embedder unavailable \u2014 falling back to keyword)\n";
      mode = SearchMode::keyword;
    }
  }
  const SearchService service(reader, embedder);
  const std::vector<SearchHit> hits = service.search(
      SearchQuery{.text = FullTextPrefixQuery::toFTS(query), .mode = mode, .limit = kSearchLimit});
  QueryReports::printSearch(searchModeWord(mode), query, hits, context.times, context.out);
  return exitSuccess;
}

int transcriptsCommand(const CommandArguments& arguments, AppCommandContext& context) {
  if (arguments.empty()) {
    return usage(context,
                 "usage: orlume transcripts <dbpath> [--since <unixSec>] [--until <unixSec>] "
                 "[--source system|microphone]");
  }
  TranscriptFilter filter;
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word != "--since" && word != "--until" && word != "--source") continue;
    const std::string& value = arguments[++i];
    if (word == "--source") {
      filter.source = value;
      continue;
    }
    // A value that does not read as seconds leaves the bound as it was.
    const std::optional<double> seconds = parseDecimalSeconds(value);
    const std::optional<int64_t> nanos = seconds ? boundNanos(*seconds) : std::nullopt;
    if (!nanos) continue;
    (word == "--since" ? filter.since : filter.until) = *nanos;
  }
  const auto reader = AppReaderFactory::openAt(arguments[0], context.makeKeyStore);
  QueryReports::printTranscripts(*reader, filter, context.times, context.out);
  return exitSuccess;
}

int alignCommand(const CommandArguments& arguments, AppCommandContext& context) {
  if (arguments.size() < 2) return usage(context, "usage: orlume align <dbpath> <query\u2026>");
  const std::string query = joined(arguments.begin() + 1, arguments.end());
  // Opened as search opens it, so that an encrypted store (the daemon's default) can be read.
  const auto reader = AppReaderFactory::openAt(arguments[0], context.makeKeyStore);
  const TimelineAligner aligner(reader, kAlignStalenessNanos);
  const auto utterances = aligner.alignedTranscripts(FullTextPrefixQuery::toFTS(query), kAlignLimit);
  QueryReports::printAlign(query, utterances, context.times, context.out);
  return exitSuccess;
}

int versionCommand(const CommandArguments&, AppCommandContext& context) {
  // The kernel's line alone read as the app's own version. Nothing else: the line says what is
  // so of every build.
  context.out << "orlume " << ORLUME_VERSION << " on " << context.operatingSystemVersion() << "\n";
  return exitSuccess;
}

int eventsDebugCommand(const CommandArguments&, AppCommandContext& context) {
  const auto reader = defaultReader(context);
  if (!reader) return exitFailure;
  ReadPathReport::eventsDebug(*reader, context.wallclockNow(), context.out);
  return exitSuccess;
}

int selftestReadCommand(const CommandArguments&, AppCommandContext& context) {
  const auto reader = defaultReader(context);
  if (!reader) return exitFailure;
  ReadPathReport::selftestRead(*reader, context.out);
  return exitSuccess;
}

int selftestAudioCommand(const CommandArguments& arguments, AppCommandContext& context) {
  AudioSelftest selftest(AudioPlaybackPath::resolveEnv(context.directories(), context.makeKeyStore), context.times,
                         context.out);
  return selftest.run(arguments);
}

}  // namespace orlume::app
