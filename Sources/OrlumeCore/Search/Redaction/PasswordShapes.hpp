// Words shaped like a password wherever they stand, without a label: letters joined to digits and
// a symbol ("Saffron#2218"), or a digit between two words inside one ("Alder4Moss"); and the
// ordinary shapes (names of files, hosts and code, tickets, tags) that are none. Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

inline constexpr std::u16string_view kPasswordSymbols = u"!#$%&*@^";

// The length of a plain number of digits alone; 0 for anything else.
int32_t digitsOnly(const icu::UnicodeString& text, Range r);
// A symbol inside a word, or a "!" after it; one before it marks a tag or a variable ("#x1",
// "$HOME2"), one after it a reference in code ("int64_t&").
bool hasPasswordSymbol(const icu::UnicodeString& text, Range r);
// Whether a word is a name of something ordinary: a link, a path, a file, a host, an address, a
// version ("a.b"), a setting ("x=1"), or code and arithmetic.
bool isOrdinaryName(const icu::UnicodeString& text, Range r);
bool isPasswordShaped(const icu::UnicodeString& text, Range w);
// The words of the text shaped like a password that no marker touches.
std::vector<Range> passwordShapedWords(const Tracked& tracked);

}  // namespace orlume::redaction
