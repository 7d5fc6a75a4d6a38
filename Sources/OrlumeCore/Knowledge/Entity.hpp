// The records of tables "entity" (one canonical entity per kind and normalised name) and
// "entity_mention" (one occurrence of an entity in one source row). Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct Entity {
  static constexpr const char* databaseTableName = "entity";

  std::optional<int64_t> id;  // absent before insertion
  std::string kind;           // an EntityKind word
  std::string name;           // the form it is shown by: the surface form seen first; for a
                              // person the spelling seen most, and its most complete form
  std::string nameNorm;       // the key that joins its spellings: normalizeEntityName of the
                              // name it was first stored under, or of a more complete form
  int64_t firstSeenWallclock = 0;
  int64_t lastSeenWallclock = 0;
  int64_t tzOffset = 0;  // of the source row that created the entity
  int64_t mentionCount = 0;
  std::optional<int64_t> deletedAt;

  // Reads the current row by column name.
  static Entity fromRow(const Statement& row);
  static std::optional<Entity> fetchOne(DatabaseConnection& db, int64_t id);
  // Absent optional fields are left out of the statement, so the database assigns the id and
  // deleted_at stays NULL; the new id is stored in `id`.
  void insert(DatabaseConnection& db);

  bool operator==(const Entity&) const = default;
};

struct EntityMention {
  static constexpr const char* databaseTableName = "entity_mention";

  std::optional<int64_t> id;
  int64_t entityId = 0;
  std::string sourceTable;  // "ocr_observation" or "transcript"
  int64_t sourceId = 0;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  std::optional<int64_t> charStart;  // UTF-16 code units
  std::optional<int64_t> charLen;
  std::optional<int64_t> deletedAt;

  static EntityMention fromRow(const Statement& row);
  static std::optional<EntityMention> fetchOne(DatabaseConnection& db, int64_t id);
  void insert(DatabaseConnection& db);

  bool operator==(const EntityMention&) const = default;
};

}  // namespace orlume
