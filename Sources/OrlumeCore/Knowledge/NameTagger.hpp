// Finds the people, organisations and places named in a text by rule, over ICU word breaks:
// runs of capitalised words (joined across a full stop after an initial or a title, an "&",
// lower-case name particles and "of" in organisation forms, and a single line break inside a
// person's name), classified by evidence from the word lists: titles and given names for
// people (and a known family name in a run of two words, either order), suffixes ("Inc",
// "University") and "<head> of" forms for organisations, a gazetteer and prepositional cues
// ("in", "flew to") for places. A run without evidence names nothing, and neither do all-capital
// headings, everyday words at the start of a sentence, nor the label of a "Field:" line by its
// suffix. A tab or a run of spaces (a column gap on screen) ends a name.
// Immutable; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume {

class NameTagger {
 public:
  // The names in text order: kind person, organization or place; the name as written (a
  // possessive "'s" and a leading title left out), offsets in UTF-16 units.
  std::vector<ExtractedEntity> tag(const UnicodeText& text) const;
  std::vector<ExtractedEntity> tag(std::string_view text) const { return tag(UnicodeText(text)); }
};

}  // namespace orlume
