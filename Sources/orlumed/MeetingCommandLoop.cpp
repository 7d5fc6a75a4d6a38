#include "orlumed/MeetingCommandLoop.hpp"

#include <string>
#include <system_error>

#include "OrlumeCore/Common/ExceptionText.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Meetings/MeetingStore.hpp"
#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

namespace {

namespace fs = std::filesystem;

// A failed removal is ignored: the file is listed again next pass.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

struct MeetingCommandLoopState {
  MeetingCommandLoopServices services;
  std::optional<MeetingStore> store;

  void log(const std::string& line) const { services.log(line); }

  void removeMalformed(const std::vector<fs::path>& files, const std::string& kind) const {
    for (const fs::path& file : files) {
      log(kind + ": malformed control command " + file.filename().string() + " \u2014 removed, NOT applied");
      removeQuietly(file);
    }
  }

  void applyMeetingCommands() const {
    const auto pending = ControlChannel::pendingMeetingCommands(services.commandsFolder);
    removeMalformed(pending.malformed, "meetings");
    for (const auto& [file, command] : pending.commands) {
      const std::string what = std::string(control::toString(command.action)) + " to #" + std::to_string(command.meetingId);
      try {
        const bool applied = store->apply(command);
        log("meetings: applied " + what + (applied ? "" : " (not applicable \u2014 no-op)"));
        removeQuietly(file);
      } catch (...) {
        log("meetings: applying " + what + " FAILED: " + exceptionText(std::current_exception()));
      }
    }
  }

  void applySpeakerCommands() const {
    const auto pending = ControlChannel::pendingSpeakerCommands(services.commandsFolder);
    removeMalformed(pending.malformed, "speakers");
    for (const auto& [file, command] : pending.commands) {
      std::optional<std::string> name = command.name ? UnicodeScalars::trimmed(*command.name) : std::string();
      if (name->empty()) name.reset();
      try {
        const int64_t stamp = services.now();
        services.pool->write([&](DatabaseConnection& c) { Speaker::rename(c, command.speakerId, name, stamp); });
        log("speakers: renamed #" + std::to_string(command.speakerId) + " \u2192 " + name.value_or("(cleared)"));
        removeQuietly(file);
      } catch (...) {
        log("speakers: renaming #" + std::to_string(command.speakerId) + " FAILED: " +
            exceptionText(std::current_exception()));
      }
    }
  }
};

}  // namespace

LoopSpec makeMeetingCommandLoop(MeetingCommandLoopServices services) {
  auto state = std::make_shared<MeetingCommandLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "meeting-commands";
  spec.cadence = meetingCommandCadence;
  spec.setUp = [state](std::stop_token) {
    MeetingCommandLoopServices& s = state->services;
    if (!s.now) s.now = [] { return CaptureClock::wallclockNanosNow(); };
    state->store.emplace(s.pool, MeetingDetector(), s.now);
    s.log("meeting command loop ready (control channel, 5s cadence)");
    return true;
  };
  spec.step = [state](std::stop_token) {
    // Every meeting file of a pass before any speaker file, each kind in sending order.
    state->applyMeetingCommands();
    state->applySpeakerCommands();
    return std::optional<std::chrono::nanoseconds>();
  };
  return spec;
}

}  // namespace orlume::daemon
