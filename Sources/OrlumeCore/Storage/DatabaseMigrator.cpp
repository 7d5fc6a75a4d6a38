#include "OrlumeCore/Storage/DatabaseMigrator.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <sqlite3.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"

namespace orlume {

namespace {

constexpr const char* kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

std::vector<std::string> readApplied(DatabaseConnection& connection) {
  std::vector<std::string> applied;
  const auto exists = connection.scalar<int64_t>(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'");
  if (!exists || *exists == 0) return applied;
  connection.forEach("SELECT identifier FROM schema_migrations ORDER BY rowid",
                     [&](Statement& row) { applied.push_back(row.get<std::string>(0)); });
  return applied;
}

}  // namespace

void DatabaseMigrator::registerMigration(std::string identifier, Body body) {
  for (const auto& migration : migrations_) {
    if (migration.identifier == identifier) {
      throw std::logic_error("migration registered twice: " + identifier);
    }
  }
  migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> DatabaseMigrator::identifiers() const {
  std::vector<std::string> result;
  for (const auto& migration : migrations_) result.push_back(migration.identifier);
  return result;
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(DatabaseReader& reader) {
  return reader.read([](DatabaseConnection& c) { return readApplied(c); });
}

void DatabaseMigrator::migrate(DatabaseWriter& writer) const {
  writer.writeWithoutTransaction([&](DatabaseConnection& c) {
    c.executeScript(kCreateBookkeeping);
    const auto appliedList = readApplied(c);
    const std::set<std::string> applied(appliedList.begin(), appliedList.end());
    for (const auto& migration : migrations_) {
      if (applied.count(migration.identifier)) continue;
      // The foreign-key switch only takes effect outside a transaction.
      c.executeScript("PRAGMA foreign_keys = OFF");
      try {
        Transaction transaction(c, Transaction::Kind::immediate);
        migration.body(c);
        c.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", migration.identifier);
        bool violated = false;
        c.forEach("PRAGMA foreign_key_check", [&](Statement&) { violated = true; });
        if (violated) {
          throw DatabaseError(DatabaseError::Code::engine, SQLITE_CONSTRAINT_FOREIGNKEY,
                              "migration " + migration.identifier + " left foreign-key violations");
        }
        transaction.commit();
      } catch (...) {
        try {
          c.executeScript("PRAGMA foreign_keys = ON");
        } catch (...) {
        }
        throw;
      }
      c.executeScript("PRAGMA foreign_keys = ON");
    }
  });
}

}  // namespace orlume
