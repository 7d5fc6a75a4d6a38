#include "orlumed/ConsolidationCommands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <chrono>
#include <cstdio>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "orlumed/CloudLanguageModel.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kPreviewUsage =
    "usage: orlumed consolidate-preview <YYYY-MM-DD> [--prompt] [--model slug] [dbpath]\n";
constexpr const char* kReconsolidateUsage = "usage: orlumed reconsolidate <YYYY-MM-DD>... | --last N\n";
// How far back `--last` may reach: a year of days. Each day is one command file and, in the
// daemon, one model call; a larger count is a typing slip, not a request.
constexpr int64_t kReconsolidateMaxDays = 366;

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

}  // namespace

LanguageModelSource defaultLanguageModelSource() {
  return [](const std::optional<std::string>& modelName, CommandContext& context) {
    return cloudLanguageModel(modelName, context.environment);
  };
}

int consolidatePreviewCommand(const CommandArguments& arguments, CommandContext& context) {
  return runConsolidatePreview(arguments, context, defaultLanguageModelSource());
}

int runConsolidatePreview(const CommandArguments& arguments, CommandContext& context,
                          const LanguageModelSource& models) {
  bool showPrompt = false;
  std::optional<std::string> modelName;
  std::optional<std::string> dayKey;
  std::optional<std::string> databasePath;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--prompt") {
      showPrompt = true;
    } else if (word == "--model") {
      if (i + 1 < arguments.size()) modelName = arguments[++i];
    } else if (!dayKey) {
      dayKey = word;
    } else {
      databasePath = word;
    }
  }
  const auto calendar = ConsolidationWindows::currentCalendar();
  const std::optional<DayWindow> day = dayKey ? ConsolidationWindows::day(*dayKey, *calendar) : std::nullopt;
  if (!day) {
    context.out << kPreviewUsage;
    return exitUsage;
  }
  // The store opens first, so that a store error wins over a missing key.
  const auto reader = openUserDatabaseReader(userDatabaseURL(databasePath, context), context);
  std::shared_ptr<LLMClient> client;
  try {
    client = models(modelName, context);
  } catch (const RAGError& error) {
    if (error.code() != RAGError::Code::missingKey) throw;
  }
  if (!client) {
    context.err << "consolidate-preview: no Fireworks key \u2014 can't synthesize\n";
    return exitFailure;
  }
  const auto started = std::chrono::steady_clock::now();
  const ConsolidationJobHandler::Preview preview = ConsolidationJobHandler::previewDay(
      *reader, *client, day->key, day->start, day->end, day->tzOffset, OutboundRedactor());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (showPrompt) {
    context.out << "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 PROMPT (" << graphemeCount(preview.prompt)
                << " chars, " << preview.inputCount
                << " inputs) \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
                << preview.prompt << "\n"
                << "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 SUMMARY "
                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n";
  }
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1fs", seconds);
  context.out << preview.summary << "\n";
  context.out << "\n(preview only \u2014 NOT persisted \u00B7 model=" << client->modelName() << " \u00B7 " << elapsed
              << ")\n";
  return exitSuccess;
}

int reconsolidateCommand(const CommandArguments& arguments, CommandContext& context) {
  const auto calendar = ConsolidationWindows::currentCalendar();
  std::vector<std::string> keys;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--last" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      if (const auto n = parseSignedDecimal(arguments[i + 1])) {
        // A negative count asks for nothing sensible; it is a mistake, not "no days".
        if (*n < 0) {
          context.out << kReconsolidateUsage;
          return exitUsage;
        }
        if (*n > kReconsolidateMaxDays) {
          context.out << "reconsolidate: --last reaches back at most " << kReconsolidateMaxDays << " days\n"
                      << kReconsolidateUsage;
          return exitUsage;
        }
        const auto days = ConsolidationWindows::recentCompleteDays(CaptureClock::wallclockNanosNow(), *calendar,
                                                                   std::max<int64_t>(*n, 1));
        for (int64_t d = 0; d < *n && d < static_cast<int64_t>(days.size()); ++d) keys.push_back(days[d].key);
        ++i;
        continue;
      }
    }
    keys.push_back(arguments[i]);
  }
  if (keys.empty()) {
    context.out << kReconsolidateUsage;
    return exitUsage;
  }

  std::vector<std::string> requested;
  std::vector<std::string> refused;
  const auto folder = ControlChannel::commandsDirectoryURL(context.directories());
  for (const std::string& key : keys) {
    if (!ConsolidationWindows::day(key, *calendar)) {
      refused.push_back(key);
      continue;
    }
    ControlChannel::send(ControlChannel::ConsolidationCommand(ControlChannel::ConsolidationCommand::Action::reconsolidate,
                                                              key),
                         folder);
    requested.push_back(key);
  }
  if (!refused.empty()) {
    context.out << "refused " << refused.size() << " day(s) that are not dates (YYYY-MM-DD): " << joined(refused)
                << "\n";
  }
  if (requested.empty()) {
    context.out << kReconsolidateUsage;
    return exitUsage;
  }
  context.out << "requested re-derive of " << requested.size() << " day(s): " << joined(requested) << "\n";
  context.out << "the daemon picks these up next consolidation tick (~90s); watch "
              << DaemonLogFile::location(context.directories()).string() << "\n";
  return exitSuccess;
}

}  // namespace orlume::daemon

