#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"

namespace orlume {

std::vector<ExtractedEntity> NLEnrichmentEngine::extract(std::string_view text) const { return extract(text, {}); }

std::vector<ExtractedEntity> NLEnrichmentEngine::extract(std::string_view text, const KnownNameKind& known) const {
  const UnicodeText unicode(text);
  if (unicode.isBlank()) return {};
  std::vector<ExtractedEntity> entities = names_.tag(unicode, known);
  std::vector<ExtractedEntity> links = links_.detect(unicode);
  std::vector<ExtractedEntity> items = actionItems_.detect(unicode);
  entities.insert(entities.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
  entities.insert(entities.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return entities;
}

}  // namespace orlume
