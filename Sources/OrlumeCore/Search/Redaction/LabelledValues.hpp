// Values a label names in a form a pattern reads: a labelled value to its column's end ("password:
// X", "api_key=X"), a variable set before a command ("PGPASSWORD='…' psql"), a label in prose
// ("the wifi password is X"), what one signs in with ("use X to log in"); how such a value is
// weighed, and the rest of one the screen wrapped. Read-only; any thread.
#pragma once

#include <optional>
#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// The label (which may stand inside a longer name, but for the short ones that are parts of
// common words), then the value to its column's end or closing quote.
extern const CredentialPattern kLabelledSecret;
// An environment variable set for the command after it, named as a secret.
extern const CredentialPattern kSecretVariable;
// A label in prose or in a chat line, then its value after "is", "was", ":", "=" or a blank.
extern const CredentialPattern kProseLabel;
// A password given as what one signs in with ("use X to log in"): one with a digit.
extern const CredentialPattern kSignInWith;

// A value after a label in prose, shorter than this, is no password that can be told apart
// ("pin 2", "token is ok").
inline constexpr int32_t kLeastPassword = 4;
// The most digits of a plain number after a label that is a count or a setting, not a secret.
inline constexpr int32_t kCountDigits = 5;

// Recognition reads a value set letter-spaced as pieces of a few characters ("FJo rd 4 8"): a
// piece is this long at most.
inline constexpr int32_t kPieceMost = 3;

// Where a labelled value ends: a quoted one at its closing quote, one of plain words at its
// column's end (as matched), one read as recognition's pieces where they end, any other at the
// end of its first word.
int32_t endOfFirstWordOrWords(const icu::UnicodeString& text, Range value);
// Recognition puts a blank or two inside a value of an address ("…?password=Corvid9Mal Low&db=2"):
// there a value runs from its label's "=" to the address's next mark ("&", "@", "/", "?", "#",
// ";"), its blanks included. Where that mark is; nothing when the label at `labelStart` stands in
// no address or no mark ends the value on its line.
inline constexpr int kAddressBlanks = 2;
std::optional<int32_t> endInsideAnAddress(const icu::UnicodeString& text, int32_t labelStart, Range value);
// Whether words read as a sentence: one of them is a function word of English ("is", "on").
bool readsAsASentence(const icu::UnicodeString& text, Range words);
// Whether a number reads as an ordinal or a decade ("17th-century", "1990s", "2nd").
bool isOrdinal(const icu::UnicodeString& text, Range value);
// The secret a prose label's value holds, or nothing when the value reads as a word.
std::optional<Range> unlikeAWord(const icu::UnicodeString& text, Range value);
// Whether a value is a plain number of up to `kCountDigits` digits.
bool isCount(const icu::UnicodeString& text, Range value);
// Whether the label a match starts with names a password or a PIN.
bool namesAPassword(const icu::UnicodeString& text, int32_t start);
// The rests of labelled values that the screen wrapped or cut at their column's end; of values
// in prose (`wordGoesOn`) only where the next line goes on with the word.
std::vector<Range> wrappedValues(const Tracked& tracked, const std::vector<Range>& values, bool wordGoesOn = false);

}  // namespace orlume::redaction
