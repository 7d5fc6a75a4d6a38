// The app-to-daemon mailbox: two presence flags ("paused", "drain") and a folder of JSON command
// files, all in the folder "control" beside the database. Stateless static operations, callable
// from any thread of any process; safety between processes rests on atomic writes (temporary
// file in the same folder, fsync, rename), unique file names and one consumer per command kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Control/ControlCommands.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class ControlChannel {
 public:
  using MeetingCommand = control::MeetingCommand;
  using SpeakerCommand = control::SpeakerCommand;
  using SetupCommand = control::SetupCommand;
  using ConsolidationCommand = control::ConsolidationCommand;

  static constexpr const char* directoryName = "control";
  static constexpr const char* pausedFlagName = "paused";
  static constexpr const char* drainFlagName = "drain";
  static constexpr const char* commandsDirectoryName = "commands";
  static constexpr const char* commandFileSuffix = ".json";
  // No command record comes near this; a larger file is malformed and is not read past the cap,
  // so a huge or endless file costs at most this much memory.
  static constexpr size_t maxCommandFileBytes = 1024 * 1024;

  // The kind prefix of a record type's file names: "meeting-", "speaker-", "setup-",
  // "consolidation-". None is a prefix of another.
  template <class Command>
  static const char* filePrefix();

  class Error : public std::runtime_error {
   public:
    enum class Code {
      databaseFolderUnavailable,  // the user's data folder cannot be found or created
      createFolderFailed,
      encodingFailed,
      writeFailed,
      removeFailed,
    };
    Error(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  template <class Command>
  struct PendingCommand {
    std::filesystem::path url;
    Command command;
  };

  // Both lists in ascending file-name order.
  template <class Command>
  struct Pending {
    std::vector<PendingCommand<Command>> commands;
    std::vector<std::filesystem::path> malformed;  // unreadable or undecodable: remove unapplied
  };

  using Clock = std::function<int64_t()>;
  // The capture clock's wall-clock nanoseconds.
  static Clock defaultClock();

  ControlChannel() = delete;

  // The database folder + "control", and the entries inside it. The database folder is created
  // when missing; the control folder is not. Throw Error::databaseFolderUnavailable.
  static std::filesystem::path directoryURL(const XdgDirectories& directories = XdgDirectories());
  static std::filesystem::path pauseFlagURL(const XdgDirectories& directories = XdgDirectories());
  static std::filesystem::path drainFlagURL(const XdgDirectories& directories = XdgDirectories());
  static std::filesystem::path commandsDirectoryURL(const XdgDirectories& directories = XdgDirectories());

  // True while anything (file, folder, link) exists at the flag's path. Never throw: an
  // unlocatable folder reads as off.
  static bool isPaused(const XdgDirectories& directories = XdgDirectories()) noexcept;
  static bool isDraining(const XdgDirectories& directories = XdgDirectories()) noexcept;
  // The pause flag as far as it can be known: whether anything is at its path, or nothing when
  // that cannot be told (no database folder, or a look-up failing for any reason other than
  // "no such entry"). For callers that must fail closed. Never throws.
  static std::optional<bool> readPauseFlag(const XdgDirectories& directories = XdgDirectories()) noexcept;

  // On: creates the control folder and an empty flag file unless something is there already
  // (left untouched). Off: removes whatever is at the path; nothing there is fine. Throw Error.
  static void setPaused(bool on, const XdgDirectories& directories = XdgDirectories());
  static void setDraining(bool on, const XdgDirectories& directories = XdgDirectories());

  // Writes one command file "<prefix><now()>-<8 random upper-case hex digits>.json" into `in`
  // (default: commandsDirectoryURL()), creating the folder. Throw Error; after a failure no
  // command file of this send exists.
  static void send(const MeetingCommand& command, const std::optional<std::filesystem::path>& in = std::nullopt,
                   const Clock& now = defaultClock());
  static void send(const SpeakerCommand& command, const std::optional<std::filesystem::path>& in = std::nullopt,
                   const Clock& now = defaultClock());
  static void send(const SetupCommand& command, const std::optional<std::filesystem::path>& in = std::nullopt,
                   const Clock& now = defaultClock());
  static void send(const ConsolidationCommand& command,
                   const std::optional<std::filesystem::path>& in = std::nullopt, const Clock& now = defaultClock());

  // The files of one kind in `in` (default: commandsDirectoryURL()): every direct entry whose
  // name starts with the kind's prefix and ends in ".json" (case-sensitive), sorted by name.
  // Other names are skipped and left alone. Never throw, never create or remove anything: a
  // missing or unreadable folder gives two empty lists.
  static Pending<MeetingCommand> pendingMeetingCommands(const std::optional<std::filesystem::path>& in = std::nullopt);
  static Pending<SetupCommand> pendingSetupCommands(const std::optional<std::filesystem::path>& in = std::nullopt);
  static Pending<SpeakerCommand> pendingSpeakerCommands(const std::optional<std::filesystem::path>& in = std::nullopt);
  static Pending<ConsolidationCommand> pendingConsolidationCommands(
      const std::optional<std::filesystem::path>& in = std::nullopt);

  // The listing behind the four above, for code that is generic over the kind.
  template <class Command>
  static Pending<Command> pending(const std::optional<std::filesystem::path>& in = std::nullopt);

 private:
  static void setFlag(const std::filesystem::path& url, bool on);
  static bool flagIsOn(const std::function<std::filesystem::path()>& locate) noexcept;
  template <class Command>
  static void sendAny(const Command& command, const std::optional<std::filesystem::path>& in, const Clock& now);
};

template <>
inline const char* ControlChannel::filePrefix<ControlChannel::MeetingCommand>() { return "meeting-"; }
template <>
inline const char* ControlChannel::filePrefix<ControlChannel::SpeakerCommand>() { return "speaker-"; }
template <>
inline const char* ControlChannel::filePrefix<ControlChannel::SetupCommand>() { return "setup-"; }
template <>
inline const char* ControlChannel::filePrefix<ControlChannel::ConsolidationCommand>() { return "consolidation-"; }

}  // namespace orlume
