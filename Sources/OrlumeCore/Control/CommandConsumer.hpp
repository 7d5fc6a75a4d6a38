// The daemon side of the control channel: one pass over the pending commands of one kind.
// Malformed files are removed unapplied; the rest are applied in sending order and their files
// removed once handled. A meeting or speaker command whose application throws stays for the
// next pass; setup and consolidation commands are removed whatever the outcome. One consumer
// per kind may run at a time (two could both apply a command before either removes it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "OrlumeCore/Control/ControlChannel.hpp"

namespace orlume {

class CommandConsumer {
 public:
  using Log = std::function<void(std::string_view)>;
  template <class Command>
  using Apply = std::function<void(const Command&)>;

  struct Pass {
    int64_t applied = 0;    // applications that returned
    int64_t failed = 0;     // applications that threw
    int64_t malformed = 0;  // files removed unapplied
    bool operator==(const Pass&) const = default;
  };

  // `folder`: the commands folder; absent means ControlChannel::commandsDirectoryURL().
  explicit CommandConsumer(Log log, std::optional<std::filesystem::path> folder = std::nullopt)
      : log_(std::move(log)), folder_(std::move(folder)) {}

  // Each runs one pass; `apply` is called on the caller's thread, in sending order. Never throw.
  Pass consumeMeetingCommands(const Apply<ControlChannel::MeetingCommand>& apply) const;
  Pass consumeSpeakerCommands(const Apply<ControlChannel::SpeakerCommand>& apply) const;
  Pass consumeSetupCommands(const Apply<ControlChannel::SetupCommand>& apply) const;
  Pass consumeConsolidationCommands(const Apply<ControlChannel::ConsolidationCommand>& apply) const;

 private:
  enum class WhenApplyFails { keepForRetry, remove };

  template <class Command>
  Pass consume(const Apply<Command>& apply, WhenApplyFails rule, std::string_view kind) const;

  Log log_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace orlume
