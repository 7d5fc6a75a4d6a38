// Ordered, named schema migrations. Each migration runs at most once per database, in its own
// immediate transaction, with foreign-key checks deferred to its end; applied identifiers are
// recorded in the table "schema_migrations". Not thread-safe; build one per use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DatabaseMigrator {
 public:
  using Body = std::function<void(DatabaseConnection&)>;

  // Registers a migration after the ones already registered. A duplicate identifier is a
  // programming error and throws std::logic_error.
  void registerMigration(std::string identifier, Body body);

  // Runs every registered migration that `writer` has not recorded yet, in registration order.
  // A failing migration rolls back alone, stops the run and propagates its error; the ones
  // before it stay applied.
  void migrate(DatabaseWriter& writer) const;

  // Identifiers recorded as applied, in the order they were applied.
  static std::vector<std::string> appliedIdentifiers(DatabaseReader& reader);

  std::vector<std::string> identifiers() const;

 private:
  struct Migration {
    std::string identifier;
    Body body;
  };
  std::vector<Migration> migrations_;
};

}  // namespace orlume
