#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

using Kind = CaptureStateEvent::Kind;

constexpr EnumWordTable<Kind, 25> kKindWords{{
    {Kind::started, "started"},
    {Kind::paused, "paused"},
    {Kind::resumed, "resumed"},
    {Kind::idleSkipped, "idle_skipped"},
    {Kind::thermalThrottled, "thermal_throttled"},
    {Kind::appExcluded, "app_excluded"},
    {Kind::passwordFieldSkipped, "password_field_skipped"},
    {Kind::userForget, "user_forget"},
    {Kind::screenLocked, "screen_locked"},
    {Kind::fullscreenSkipped, "fullscreen_skipped"},
    {Kind::duplicateFrame, "duplicate_frame"},
    {Kind::governorPostponed, "governor_postponed"},
    {Kind::screenRecordingDenied, "screen_recording_denied"},
    {Kind::audioStarted, "audio_started"},
    {Kind::audioStopped, "audio_stopped"},
    {Kind::audioDeviceChanged, "audio_device_changed"},
    {Kind::audioRestarted, "audio_restarted"},
    {Kind::audioFailed, "audio_failed"},
    {Kind::audioSilent, "audio_silent"},
    {Kind::audioSignalLost, "audio_signal_lost"},
    {Kind::transcriptionSkippedSilent, "transcription_skipped_silent"},
    {Kind::diarizationSkipped, "diarization_skipped"},
    {Kind::sensitiveRedacted, "sensitive_redacted"},
    {Kind::retentionEvicted, "retention_evicted"},
    {Kind::livenessContractViolated, "liveness_contract_violated"},
}};

constexpr const char* kColumns =
    "id, captured_monotonic, captured_wallclock, tz_offset, kind, detail, deleted_at";

}  // namespace

const std::vector<Kind>& CaptureStateEvent::allKinds() {
  static const std::vector<Kind> kinds = allOf(kKindWords);
  return kinds;
}

std::string_view toString(Kind kind) { return wordOf(kKindWords, kind); }

std::optional<Kind> captureStateEventKindFromString(std::string_view word) { return valueOf(kKindWords, word); }

CaptureStateEvent::CaptureStateEvent(const CaptureInstant& at, Kind kind, std::optional<std::string> detail)
    : id(at.wallclockNanos),
      capturedMonotonic(at.monotonicNanos),
      capturedWallclock(at.wallclockNanos),
      tzOffset(at.tzOffsetSeconds),
      kind(toString(kind)),
      detail(std::move(detail)) {}

CaptureStateEvent CaptureStateEvent::fromRow(const Statement& row) {
  CaptureStateEvent e;
  e.id = row.get<int64_t>("id");
  e.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  e.capturedWallclock = row.get<int64_t>("captured_wallclock");
  e.tzOffset = row.get<int64_t>("tz_offset");
  e.kind = row.get<std::string>("kind");
  e.detail = row.get<std::optional<std::string>>("detail");
  e.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return e;
}

std::optional<CaptureStateEvent> CaptureStateEvent::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM capture_state_event WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::vector<CaptureStateEvent> CaptureStateEvent::fetchAll(DatabaseConnection& db) {
  std::vector<CaptureStateEvent> events;
  db.forEach(std::string("SELECT ") + kColumns + " FROM capture_state_event ORDER BY id",
             [&](Statement& row) { events.push_back(fromRow(row)); });
  return events;
}

void CaptureStateEvent::insert(DatabaseConnection& db) const {
  db.execute(std::string("INSERT INTO capture_state_event (") + kColumns + ") VALUES (?,?,?,?,?,?,?)",
             id, capturedMonotonic, capturedWallclock, tzOffset, kind, detail, deletedAt);
}

void CaptureStateEvent::update(DatabaseConnection& db) const {
  db.execute(
      "UPDATE capture_state_event SET captured_monotonic = ?, captured_wallclock = ?, "
      "tz_offset = ?, kind = ?, detail = ?, deleted_at = ? WHERE id = ?",
      capturedMonotonic, capturedWallclock, tzOffset, kind, detail, deletedAt, id);
}

}  // namespace orlume
