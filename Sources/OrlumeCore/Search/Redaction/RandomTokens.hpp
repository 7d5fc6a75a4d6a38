// Key material known by its shape alone, whatever its family: long base64 runs, tokens with a
// long random part, the pieces of a key the screen cut (at a line's end, a column's end or a
// window's edge) and what stands glued to a marker. Any thread.
#pragma once

#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// Long base64 runs, their padding counted.
extern const CredentialPattern kBase64Run;

// Lines around a cut in which the rest of a key is looked for.
inline constexpr int kCutReach = 3;

// Whether a long run of base64 characters is a path: "/" parts it, and no part is random.
bool readsAsPath(const icu::UnicodeString& text, Range run);
// Tokens with a long random part, with their dotted neighbours of key material.
std::vector<Range> shapedTokens(const Tracked& tracked);
// Beside each stretch taken, the piece of key material across a cut it meets.
std::vector<Range> piecesAcrossCuts(const Tracked& tracked, const std::vector<Range>& taken);
// Two pieces of key material facing each other across a cut, long enough together for a key.
std::vector<Range> cutPairs(const Tracked& tracked);
// Tokens glued to a window's cut mark that hold a random piece.
std::vector<Range> tokensBesideCutMarks(const Tracked& tracked);
// What stands glued to a marker when it holds key material, taken with the marker.
std::vector<Range> gluedFragments(const Tracked& tracked, const std::vector<Range>& markers);

}  // namespace orlume::redaction
