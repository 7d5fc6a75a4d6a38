// The database schema: the ordered migrations that create every table, shared by the daemon
// (which runs them), the app and the command line (which read what they made). Stateless.
#pragma once

#include <cstdint>

#include "OrlumeCore/Storage/DatabaseMigrator.hpp"

namespace orlume {

struct Schema {
  // The owner's row in table "speaker".
  static constexpr int64_t ownerSpeakerId = 1;

  // A fresh migrator with the eighteen migrations "v1.foundation" … "v18.unenriched".
  static DatabaseMigrator migrator();
};

}  // namespace orlume
