#include "OrlumeCore/Knowledge/Entity.hpp"

#include <string_view>
#include <vector>

namespace orlume {

namespace {

// INSERT INTO <table> (<columns>) VALUES (?, ...) over the columns whose value is present.
class InsertBuilder {
 public:
  explicit InsertBuilder(std::string_view table) : table_(table) {}

  void add(std::string_view column) {
    if (!columns_.empty()) columns_ += ", ";
    columns_ += column;
    ++count_;
  }

  std::string sql() const {
    std::string marks;
    for (int i = 0; i < count_; ++i) marks += i ? ", ?" : "?";
    return "INSERT INTO " + table_ + " (" + columns_ + ") VALUES (" + marks + ")";
  }

 private:
  std::string table_;
  std::string columns_;
  int count_ = 0;
};

template <class Record>
std::optional<Record> fetchById(DatabaseConnection& db, int64_t id) {
  Statement statement = db.prepare(std::string("SELECT * FROM ") + Record::databaseTableName + " WHERE id = ?");
  statement.bindAll(id);
  if (!statement.step()) return std::nullopt;
  return Record::fromRow(statement);
}

}  // namespace

Entity Entity::fromRow(const Statement& row) {
  Entity e;
  e.id = row.get<int64_t>("id");
  e.kind = row.get<std::string>("kind");
  e.name = row.get<std::string>("name");
  e.nameNorm = row.get<std::string>("name_norm");
  e.firstSeenWallclock = row.get<int64_t>("first_seen_wallclock");
  e.lastSeenWallclock = row.get<int64_t>("last_seen_wallclock");
  e.tzOffset = row.get<int64_t>("tz_offset");
  e.mentionCount = row.get<int64_t>("mention_count");
  e.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return e;
}

std::optional<Entity> Entity::fetchOne(DatabaseConnection& db, int64_t id) { return fetchById<Entity>(db, id); }

void Entity::insert(DatabaseConnection& db) {
  InsertBuilder builder(databaseTableName);
  if (id) builder.add("id");
  for (const char* column : {"kind", "name", "name_norm", "first_seen_wallclock", "last_seen_wallclock",
                             "tz_offset", "mention_count"}) {
    builder.add(column);
  }
  if (deletedAt) builder.add("deleted_at");
  Statement statement = db.prepare(builder.sql());
  int index = 0;
  if (id) statement.bind(++index, *id);
  statement.bind(++index, kind);
  statement.bind(++index, name);
  statement.bind(++index, nameNorm);
  statement.bind(++index, firstSeenWallclock);
  statement.bind(++index, lastSeenWallclock);
  statement.bind(++index, tzOffset);
  statement.bind(++index, mentionCount);
  if (deletedAt) statement.bind(++index, *deletedAt);
  statement.run();
  id = db.lastInsertRowId();
}

EntityMention EntityMention::fromRow(const Statement& row) {
  EntityMention m;
  m.id = row.get<int64_t>("id");
  m.entityId = row.get<int64_t>("entity_id");
  m.sourceTable = row.get<std::string>("source_table");
  m.sourceId = row.get<int64_t>("source_id");
  m.capturedMonotonic = row.get<int64_t>("captured_monotonic");
  m.capturedWallclock = row.get<int64_t>("captured_wallclock");
  m.tzOffset = row.get<int64_t>("tz_offset");
  m.charStart = row.get<std::optional<int64_t>>("char_start");
  m.charLen = row.get<std::optional<int64_t>>("char_len");
  m.deletedAt = row.get<std::optional<int64_t>>("deleted_at");
  return m;
}

std::optional<EntityMention> EntityMention::fetchOne(DatabaseConnection& db, int64_t id) {
  return fetchById<EntityMention>(db, id);
}

void EntityMention::insert(DatabaseConnection& db) {
  InsertBuilder builder(databaseTableName);
  if (id) builder.add("id");
  for (const char* column : {"entity_id", "source_table", "source_id", "captured_monotonic", "captured_wallclock",
                             "tz_offset"}) {
    builder.add(column);
  }
  if (charStart) builder.add("char_start");
  if (charLen) builder.add("char_len");
  if (deletedAt) builder.add("deleted_at");
  Statement statement = db.prepare(builder.sql());
  int index = 0;
  if (id) statement.bind(++index, *id);
  statement.bind(++index, entityId);
  statement.bind(++index, sourceTable);
  statement.bind(++index, sourceId);
  statement.bind(++index, capturedMonotonic);
  statement.bind(++index, capturedWallclock);
  statement.bind(++index, tzOffset);
  if (charStart) statement.bind(++index, *charStart);
  if (charLen) statement.bind(++index, *charLen);
  if (deletedAt) statement.bind(++index, *deletedAt);
  statement.run();
  id = db.lastInsertRowId();
}

}  // namespace orlume
