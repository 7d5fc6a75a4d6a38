// Unicode character classes of single scalars (code points) and the text operations built on
// them, with ICU's data: what text rules mean by letters, digits, marks and white space.
// Stateless; any thread.
#pragma once

#include <unicode/umachine.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace orlume::UnicodeScalars {

// Letters, marks and numbers (general categories L*, M*, N*).
bool isAlphanumeric(UChar32 scalar);
// Letters and numbers (L*, N*): a text with neither holds no word.
bool isLetterOrNumber(UChar32 scalar);
// Spaces, tabs, line and paragraph breaks (the White_Space property).
bool isWhitespaceOrNewline(UChar32 scalar);

// The UTF-8 text lower-cased with the root locale's full mapping. Ill-formed bytes become
// U+FFFD.
icu::UnicodeString lowercased(std::string_view utf8);
// The UTF-8 text without white space and line breaks at either end.
std::string trimmed(std::string_view utf8);

}  // namespace orlume::UnicodeScalars
