#include "orlumed/ConsolidationCommands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kReconsolidateUsage = "usage: orlume reconsolidate <YYYY-MM-DD>... | --last N\n";

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

}  // namespace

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
