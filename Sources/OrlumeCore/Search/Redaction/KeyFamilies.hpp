// Service keys and tokens known by their family's prefix: the families as patterns, how long a
// body is and where the rest of a key the screen cut stands, and keys whose prefix a line end or
// another window's words cut inside itself.
#pragma once

#include <span>
#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// The key families, in the order they run.
std::span<const CredentialPattern> keyFamilies();

struct KeyMatch {
  int32_t end = -1;      // -1: no key here
  int32_t missing = 0;   // characters the body lacks to be as long as the family issues keys
  bool mayGoOn = false;  // the key may run on in the lines that follow
};

// Where the key whose body's first word is `first` (and second word `second`, start -1 when
// none) ends, or -1 when what follows its prefix is no key material.
KeyMatch keyEnd(const icu::UnicodeString& text, const KeyBody& body, Range first, Range second);
// The rests of a key that ends at `key.end`, in the order taken.
std::vector<Range> restsOf(const Tracked& tracked, const KeyBody& body, KeyMatch key);
// The key's stretch and its rests, ascending and apart, added to `ranges`.
void addKey(std::vector<Range>& ranges, Range key, const std::vector<Range>& rests);
// Keys whose prefix a line end or another window's words cut inside itself ("sk_li" … "ve_…").
std::vector<Range> keysBehindCutPrefixes(const Tracked& tracked);

}  // namespace orlume::redaction
