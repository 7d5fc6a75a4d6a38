#include "OrlumeCore/Storage/Moment.hpp"

namespace orlume {

namespace {
constexpr const char* kColumns =
    "id, captured_monotonic, captured_wallclock, tz_offset, boot_session, app_bundle_id, app_name, "
    "window_title, display_id, frame_locator, deleted_at, tombstone_reason";
}

Moment::Moment(const CaptureInstant& at, std::optional<std::string> appBundleId,
               std::optional<std::string> appName, std::optional<std::string> windowTitle,
               std::optional<int64_t> displayId, std::optional<std::string> frameLocator)
    : id(at.wallclockNanos),
      capturedMonotonic(at.monotonicNanos),
      capturedWallclock(at.wallclockNanos),
      tzOffset(at.tzOffsetSeconds),
      bootSession(at.bootSession),
      appBundleId(std::move(appBundleId)),
      appName(std::move(appName)),
      windowTitle(std::move(windowTitle)),
      displayId(displayId),
      frameLocator(std::move(frameLocator)) {}

Moment Moment::fromRow(const Statement& row) {
  Moment m;
  m.id = row.get<int64_t>("id");
  m.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  m.capturedWallclock = row.get<int64_t>("captured_wallclock");
  m.tzOffset = row.get<int64_t>("tz_offset");
  m.bootSession = row.get<int64_t>("boot_session");
  m.appBundleId = row.get<std::optional<std::string>>("app_bundle_id");
  m.appName = row.get<std::optional<std::string>>("app_name");
  m.windowTitle = row.get<std::optional<std::string>>("window_title");
  m.displayId = row.get<std::optional<int64_t>>("display_id");
  m.frameLocator = row.get<std::optional<std::string>>("frame_locator");
  m.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  m.tombstoneReason = row.get<std::optional<std::string>>("tombstone_reason");
  return m;
}

std::optional<Moment> Moment::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM moment WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::vector<Moment> Moment::fetchAll(DatabaseConnection& db) {
  std::vector<Moment> moments;
  db.forEach(std::string("SELECT ") + kColumns + " FROM moment ORDER BY id",
             [&](Statement& row) { moments.push_back(fromRow(row)); });
  return moments;
}

void Moment::insert(DatabaseConnection& db) const {
  db.execute(std::string("INSERT INTO moment (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
             id, capturedMonotonic, capturedWallclock, tzOffset, bootSession, appBundleId, appName,
             windowTitle, displayId, frameLocator, deletedAt, tombstoneReason);
}

void Moment::update(DatabaseConnection& db) const {
  db.execute(
      "UPDATE moment SET captured_monotonic = ?, captured_wallclock = ?, tz_offset = ?, "
      "boot_session = ?, app_bundle_id = ?, app_name = ?, window_title = ?, display_id = ?, "
      "frame_locator = ?, deleted_at = ?, tombstone_reason = ? WHERE id = ?",
      capturedMonotonic, capturedWallclock, tzOffset, bootSession, appBundleId, appName,
      windowTitle, displayId, frameLocator, deletedAt, tombstoneReason, id);
}

}  // namespace orlume
