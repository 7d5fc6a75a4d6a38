// What the enrichment job asks of an entity extractor: the entities found in one text, with
// their places in it counted in UTF-16 code units (the unit of the stored offsets).
// Implementations are immutable and may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EntityKind.hpp"

namespace orlume {

// One entity found in one text. `name` is the surface form, case unchanged (for a link its
// absolute URL, for an action item the trimmed sentence).
struct ExtractedEntity {
  EntityKind kind = EntityKind::person;
  std::string name;
  int64_t charStart = 0;  // UTF-16 code units from the start of the analysed text
  int64_t charLen = 0;    // UTF-16 code units

  bool operator==(const ExtractedEntity&) const = default;
};

// What earlier texts already showed: the kind (person, organisation or place) of the name whose
// canonical form (normalizeEntityName) is given, or nothing when no earlier text named it.
using KnownNameKind = std::function<std::optional<EntityKind>(std::string_view nameNorm)>;

class EnrichmentEngine {
 public:
  virtual ~EnrichmentEngine() = default;
  // The entities of `text` (UTF-8) in the engine's own order; empty for an empty or blank text.
  // Never fails.
  virtual std::vector<ExtractedEntity> extract(std::string_view text) const = 0;
  // The same, where a name this text gives no evidence for may be recognised because earlier
  // texts named it (`known` may be empty). An engine without that use ignores `known`.
  virtual std::vector<ExtractedEntity> extract(std::string_view text, const KnownNameKind& known) const {
    (void)known;
    return extract(text);
  }
};

}  // namespace orlume
