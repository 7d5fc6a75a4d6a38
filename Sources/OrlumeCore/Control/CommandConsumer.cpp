#include "OrlumeCore/Control/CommandConsumer.hpp"

#include <exception>
#include <string>
#include <system_error>

namespace orlume {

namespace fs = std::filesystem;

namespace {

// A failed removal is ignored: the file is simply seen again on the next pass.
void removeQuietly(const fs::path& url) {
  std::error_code ignored;
  fs::remove(url, ignored);
}

}  // namespace

template <class Command>
CommandConsumer::Pass CommandConsumer::consume(const Apply<Command>& apply, WhenApplyFails rule,
                                               std::string_view kind) const {
  Pass pass;
  const auto pending = ControlChannel::pending<Command>(folder_);
  for (const fs::path& url : pending.malformed) {
    removeQuietly(url);
    ++pass.malformed;
    if (log_) log_("control: removed malformed " + std::string(kind) + " command " + url.filename().string());
  }
  for (const auto& [url, command] : pending.commands) {
    std::string failure;
    try {
      apply(command);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (failure.empty()) {
      ++pass.applied;
      removeQuietly(url);
      continue;
    }
    ++pass.failed;
    if (rule == WhenApplyFails::keepForRetry) {
      if (log_) {
        log_("control: " + std::string(kind) + " command " + url.filename().string() + " failed (" + failure +
             "); kept for the next pass");
      }
      continue;
    }
    if (log_) log_("control: " + std::string(kind) + " command " + url.filename().string() + " failed (" + failure + ")");
    removeQuietly(url);
  }
  return pass;
}

CommandConsumer::Pass CommandConsumer::consumeMeetingCommands(
    const Apply<ControlChannel::MeetingCommand>& apply) const {
  return consume(apply, WhenApplyFails::keepForRetry, "meeting");
}

CommandConsumer::Pass CommandConsumer::consumeSpeakerCommands(
    const Apply<ControlChannel::SpeakerCommand>& apply) const {
  return consume(apply, WhenApplyFails::keepForRetry, "speaker");
}

CommandConsumer::Pass CommandConsumer::consumeSetupCommands(const Apply<ControlChannel::SetupCommand>& apply) const {
  return consume(apply, WhenApplyFails::remove, "setup");
}

CommandConsumer::Pass CommandConsumer::consumeConsolidationCommands(
    const Apply<ControlChannel::ConsolidationCommand>& apply) const {
  return consume(apply, WhenApplyFails::remove, "consolidation");
}

}  // namespace orlume
