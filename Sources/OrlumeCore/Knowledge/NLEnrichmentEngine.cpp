#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"

#include <algorithm>

#include "OrlumeCore/Search/OutboundRedactor.hpp"

namespace orlume {

namespace {

// The byte of `text` at which each UTF-16 unit starts, and one past the end for the end.
std::vector<size_t> byteOfUnit(std::string_view text) {
  std::vector<size_t> bytes;
  bytes.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    bytes.push_back(i);
    if (length == 4) bytes.push_back(i);  // a surrogate pair
    i = std::min(text.size(), i + length);
  }
  bytes.push_back(text.size());
  return bytes;
}

// What the texts read here hold of a secret stays on the device with them: the names, links and
// action items drawn from them travel to the language model (a day's summary, the context of a
// question), so none takes a value that redaction takes from the whole text. A value torn by a
// wrapped line reads as something else on its own ("…Y3@gitlab.example.org" as an e-mail
// address), so what redaction takes is looked for in the whole text. A name or a link that holds
// any of it goes; an action item keeps its words, the value as its marker.
std::vector<ExtractedEntity> withoutSecrets(std::string_view text, std::vector<ExtractedEntity> entities) {
  const OutboundRedactor::Found found = OutboundRedactor().find(text);
  if (found.spans.empty()) return entities;
  const std::vector<size_t> bytes = byteOfUnit(text);
  const auto byteAt = [&](int64_t unit) {
    return bytes[static_cast<size_t>(std::clamp<int64_t>(unit, 0, static_cast<int64_t>(bytes.size()) - 1))];
  };
  std::vector<ExtractedEntity> kept;
  kept.reserve(entities.size());
  for (ExtractedEntity& entity : entities) {
    const size_t begin = byteAt(entity.charStart);
    const size_t end = byteAt(entity.charStart + entity.charLen);
    const bool touched = std::any_of(found.spans.begin(), found.spans.end(), [&](const OutboundRedactor::Span& span) {
      return span.begin < end && span.end > begin;
    });
    if (!touched) {
      kept.push_back(std::move(entity));
    } else if (entity.kind == EntityKind::actionItem) {
      entity.name = OutboundRedactor::cut(text, found, begin, end).text;
      kept.push_back(std::move(entity));
    }
  }
  return kept;
}

}  // namespace

std::vector<ExtractedEntity> NLEnrichmentEngine::extract(std::string_view text) const { return extract(text, {}); }

std::vector<ExtractedEntity> NLEnrichmentEngine::extract(std::string_view text, const KnownNameKind& known) const {
  const UnicodeText unicode(text);
  if (unicode.isBlank()) return {};
  std::vector<ExtractedEntity> entities = names_.tag(unicode, known);
  std::vector<ExtractedEntity> links = links_.detect(unicode);
  std::vector<ExtractedEntity> items = actionItems_.detect(unicode);
  entities.insert(entities.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
  entities.insert(entities.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return withoutSecrets(text, std::move(entities));
}

}  // namespace orlume
