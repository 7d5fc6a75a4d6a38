// One capture or pipeline state change: a row of table "capture_state_event", keyed by its
// wall-clock nanoseconds, with a kind word from a fixed list. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct CaptureStateEvent {
  static constexpr const char* databaseTableName = "capture_state_event";

  enum class Kind {
    started,
    paused,
    resumed,
    idleSkipped,
    thermalThrottled,
    appExcluded,
    passwordFieldSkipped,
    userForget,
    screenLocked,
    fullscreenSkipped,
    duplicateFrame,
    governorPostponed,
    screenRecordingDenied,
    audioStarted,
    audioStopped,
    audioDeviceChanged,
    audioRestarted,
    audioFailed,
    audioSilent,
    audioSignalLost,
    transcriptionSkippedSilent,
    diarizationSkipped,
    sensitiveRedacted,
    retentionEvicted,
    livenessContractViolated,
  };
  static const std::vector<Kind>& allKinds();

  int64_t id = 0;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  std::string kind;  // any word may be stored; kindFromString tells the known ones
  std::optional<std::string> detail;
  std::optional<int64_t> deletedAt;

  CaptureStateEvent() = default;
  CaptureStateEvent(const CaptureInstant& at, Kind kind, std::optional<std::string> detail);

  static CaptureStateEvent fromRow(const Statement& row);
  static std::optional<CaptureStateEvent> fetchOne(DatabaseConnection& db, int64_t id);
  static std::vector<CaptureStateEvent> fetchAll(DatabaseConnection& db);
  void insert(DatabaseConnection& db) const;
  void update(DatabaseConnection& db) const;

  bool operator==(const CaptureStateEvent&) const = default;
};

std::string_view toString(CaptureStateEvent::Kind kind);
// Exact, case-sensitive; nothing for a word outside the list.
std::optional<CaptureStateEvent::Kind> captureStateEventKindFromString(std::string_view word);

}  // namespace orlume
