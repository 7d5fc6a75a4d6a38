// What tells key material from words: how random a run of characters is, whether it reads as
// English, and the ordinary hex of a commit shown as one. Read-only tables; any thread.
#pragma once

#include <string_view>

#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// Random key material almost always holds a digit or a capital past its first letter; a word of
// prose (lower case, or capitalised) does not.
bool looksLikeKeyMaterial(const icu::UnicodeString& text, int32_t start, int32_t end);
// How random a run of characters is, the way secret scanners judge it (see the definition).
bool isRandom(const icu::UnicodeString& text, Range run);
bool hasLetter(const icu::UnicodeString& text, Range token);
// Whether a function word of English (which no dictionary of content words holds) is `word`,
// lower case.
bool isFunctionWord(std::string_view word);
// Whether the English dictionary knows a lower-case word (a function word too); without the
// dictionary, no word is known.
bool isKnownEnglishWord(std::string_view word);
// Whether the English dictionary knows a lower-case word as a noun as it stands ("shed",
// "assembly"); without the dictionary, none is known.
bool isKnownNoun(std::string_view word);
// Whether a run of letters (hyphenated parts each) reads as English.
bool readsAsEnglish(const icu::UnicodeString& text, Range letters);
// A commit's hash shown as one ("commit 3f2a…", "git checkout 9f1c…").
bool isShownCommit(const icu::UnicodeString& text, Range run);

}  // namespace orlume::redaction
