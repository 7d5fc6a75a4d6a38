// Finds the web links and e-mail addresses written in a text: absolute URLs with a scheme
// ("https://…", "mailto:…"), host names starting "www." or ending in a known top-level domain
// ("example.com/lease", read as "http://example.com/lease"), and bare e-mail addresses (read
// as "mailto:…"). A link ends where addresses end: a comma, a quote or a bracket after its host, a
// quote after its path, a comma in its path with no more of it after ("…/login,j.doe,…"). Trailing
// sentence punctuation and unbalanced closing brackets are not part of
// a link. Only text that shows a link makes one: a bare host names its site by three characters
// or more, and nothing is made of a piece of a word an edge cut (the cut-word mark before a
// link, or on either side of a bare host). Immutable; any thread.
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume {

class LinkDetector {
 public:
  // One link entity per match, in text order, matches never overlapping: its name the absolute
  // URL, its offset and length those of the written text in UTF-16 units.
  std::vector<ExtractedEntity> detect(const UnicodeText& text) const;
  std::vector<ExtractedEntity> detect(std::string_view text) const { return detect(UnicodeText(text)); }

  // Where the address written from `start` (with its scheme, or a bare host) ends within [start,
  // end), in UTF-16 units: at a comma, a semicolon, a quote or a bracket after its host, at a quote
  // after its path, at a comma or a semicolon in its path that no more of the address follows (a
  // "/", "?", "#", "&" or "=" further on, before another address). `end` when it runs to there.
  static int32_t addressEnd(const icu::UnicodeString& text, int32_t start, int32_t end);
};

}  // namespace orlume
