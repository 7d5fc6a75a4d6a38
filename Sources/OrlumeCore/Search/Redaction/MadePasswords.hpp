// Words made as people make passwords, taken wherever they stand: a word, or up to three words
// joined by a hyphen, a dot, an underscore or a symbol, and a few digits after them or before
// ("Kilimanjaro83", "Ironweed-2290", "Marigold-Lane-66", "Lupine!Fjord48", "Sunday.Harbor.61",
// "Kestrel_Loft_2024", "4417Brackenhill"). Names of hosts, files, versions and code have the
// joiners too, and are told apart by their words: small letters, one word and its number, letters
// at the end. No label is needed: labels come in every language and
// every misspelling, the shape does not. What has the shape and is ordinary (a product and its
// version, an algorithm, a month with its year, a numbered thing, a name in code) is data
// (Tables/ordinary-names.txt); a name it lacks is taken. Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// The least letters, the most words and the least and most digits of the shape. One digit
// after a word is a version of a program or a library ("libxml2", "python3").
inline constexpr int32_t kMadeLettersLeast = 5;
inline constexpr int32_t kMadeDigitsLeast = 2;
inline constexpr int32_t kMadeWordsMost = 3;
inline constexpr int32_t kMadeDigitsMost = 6;

inline constexpr std::string_view kOrdinaryNamesFile = "ordinary-names.txt";
// Reads a table of ordinary names; throws std::invalid_argument naming the file and line of an
// entry that is not "stem <word>" or "name <word>".
void checkOrdinaryNames(std::string_view fileName, std::string_view contents);

// Whether a word (without the punctuation around it) has the shape, ordinary or not.
bool hasMadePasswordShape(const icu::UnicodeString& text, Range w);
// Whether a word is known to be ordinary: a whole name of the table, or made only of the table's
// stems (and the words of names in code), each with its number ("Windows11", "build-2291",
// "ChaCha20Poly1305"). A word with a password's symbol is only ordinary as a whole name.
bool isKnownOrdinary(const icu::UnicodeString& text, Range w);
// The pieces of the text that have the shape, are not known to be ordinary and that no marker
// touches. A word is looked at whole and in its pieces between ":", "=", ",", ";", "|" and
// quotes ("app:Sandwort9904"); a link, a path, a file or a host is none.
std::vector<Range> madePasswords(const Tracked& tracked);

}  // namespace orlume::redaction
