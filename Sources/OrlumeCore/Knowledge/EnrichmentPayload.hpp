// The payload and idempotency key of an "enrichment" job: the source table's name, ":" and the
// row id in decimal ("transcript:42"), and "enrich:" before it. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrlumeCore/Knowledge/EntityStore.hpp"

namespace orlume {

inline constexpr std::string_view enrichmentJobType = "enrichment";

struct EnrichmentPayload {
  static std::string encode(EntityStore::Source source, int64_t id);
  // The table name (not the case name) before the first colon, a signed decimal after it;
  // nothing for anything else (a second colon, an empty piece, a number out of range).
  static std::optional<std::pair<EntityStore::Source, int64_t>> decode(std::string_view payload);
  static std::string idempotencyKey(EntityStore::Source source, int64_t id);
  // What every key of one source begins with: "enrich:<table>:".
  static std::string keyPrefix(EntityStore::Source source);
};

}  // namespace orlume
