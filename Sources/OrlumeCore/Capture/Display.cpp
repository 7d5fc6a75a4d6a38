#include "OrlumeCore/Capture/Display.hpp"

#include <stdexcept>

namespace orlume {

namespace {
constexpr const char* kColumns =
    "id, fingerprint, label, cg_display_id, width_px, height_px, scale_factor, first_seen_wallclock, deleted_at";
}

Display Display::fromRow(const Statement& row) {
  Display d;
  d.id = row.get<std::optional<int64_t>>("id");
  d.fingerprint = row.get<std::string>("fingerprint");
  d.label = row.get<std::optional<std::string>>("label");
  d.cgDisplayId = row.get<std::optional<int64_t>>("cg_display_id");
  d.widthPx = row.get<std::optional<int64_t>>("width_px");
  d.heightPx = row.get<std::optional<int64_t>>("height_px");
  d.scaleFactor = row.get<std::optional<double>>("scale_factor");
  d.firstSeenWallclock = row.get<int64_t>("first_seen_wallclock");
  d.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return d;
}

std::optional<Display> Display::fetchOne(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM display WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

std::optional<Display> Display::fetchByFingerprint(DatabaseConnection& db, std::string_view fingerprint) {
  Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM display WHERE fingerprint = ?");
  statement.bindAll(fingerprint);
  if (!statement.step()) return std::nullopt;
  return fromRow(statement);
}

void Display::insert(DatabaseConnection& db) {
  db.execute(std::string("INSERT INTO display (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?)", id, fingerprint, label,
             cgDisplayId, widthPx, heightPx, scaleFactor, firstSeenWallclock, deletedAt);
  id = db.lastInsertRowId();
}

void Display::update(DatabaseConnection& db) const {
  if (!id) throw std::logic_error("a display row without an id cannot be updated");
  db.execute(
      "UPDATE display SET fingerprint = ?, label = ?, cg_display_id = ?, width_px = ?, height_px = ?, "
      "scale_factor = ?, first_seen_wallclock = ?, deleted_at = ? WHERE id = ?",
      fingerprint, label, cgDisplayId, widthPx, heightPx, scaleFactor, firstSeenWallclock, deletedAt, *id);
}

}  // namespace orlume
