// The people, organisations and places mentioned in a time window, as chips, and the name test
// that keeps extraction noise (month and weekday names, filler words, lower-case fragments) out
// of every entity list the app shows. Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::app {

struct EntityChip {
  int64_t id = 0;
  std::string kind;  // "person", "organization" or "place"
  std::string name;  // as stored, not trimmed
  int64_t mentions = 0;  // live mentions inside the window
  bool operator==(const EntityChip&) const = default;
};

struct EntityChips {
  // Most mentions in [start, end] first, equal counts by name; at most `limit` chips that pass
  // looksReal. Fetches three times `limit` rows so that dropped names rarely leave it short. A
  // failed read gives no chips: chips are an extra, never a reason for an error. Blocks on the
  // read; call it off the main thread.
  static std::vector<EntityChip> load(DatabaseReader& reader, int64_t start, int64_t end, int64_t limit);

  // True when the name, trimmed, has at least two characters, begins with an upper-case letter
  // and is not a stop word (filler words, relative days, months, weekdays and their short forms).
  static bool looksReal(std::string_view name);
};

}  // namespace orlume::app
