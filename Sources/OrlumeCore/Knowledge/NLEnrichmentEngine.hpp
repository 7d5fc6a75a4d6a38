// The production entity extractor, entirely on the device: names of people, organisations and
// places (NameTagger), links (LinkDetector) and action items (ActionItemDetector). Keeps no
// state between calls beyond its immutable detectors; any thread.
#pragma once

#include "OrlumeCore/Knowledge/ActionItemDetector.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/LinkDetector.hpp"
#include "OrlumeCore/Knowledge/NameTagger.hpp"

namespace orlume {

class NLEnrichmentEngine final : public EnrichmentEngine {
 public:
  NLEnrichmentEngine() = default;

  // Empty for an empty or blank text. Otherwise all names in text order, then all links in
  // text order, then all action items in sentence order; nothing is de-duplicated, so a link
  // and a name, or two action items, may overlap. Offsets in UTF-16 units of `text`.
  std::vector<ExtractedEntity> extract(std::string_view text) const override;
  // The same, names recognised also by what earlier texts named (NameTagger::tag).
  std::vector<ExtractedEntity> extract(std::string_view text, const KnownNameKind& known) const override;

 private:
  NameTagger names_;
  LinkDetector links_;
  ActionItemDetector actionItems_;
};

}  // namespace orlume
