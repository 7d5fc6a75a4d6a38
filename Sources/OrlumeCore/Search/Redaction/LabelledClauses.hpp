// Secrets by their neighbourhood: a label names a secret however people write it (in the
// languages of Linux desktops, as recognition misreads it, split by a line end), and its value is
// the first word like one in the clause after it, wherever the clause says "is" or ":". The labels
// are a table; what a value is like depends on what the label names. Read-only; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// Every label, in the order of the table.
std::span<const Label> labels();

// The labels of one word, by their folded words and plurals; those known one letter off; the long
// password labels a compound ends with.
struct LabelIndex {
  std::unordered_map<std::u16string, const Label*> exact;
  // Those known one letter off, by their length.
  std::unordered_map<size_t, std::vector<const Label*>> misread;
  std::vector<const Label*> compoundEnds;
  // The password labels known with a letter typed wrong (dropped, swapped or doubled), by the
  // lengths of the words that may be one.
  std::unordered_map<size_t, std::vector<const Label*>> mistyped;
  // The first words of the labels of several words.
  std::unordered_map<std::u16string, std::vector<const Label*>> firstWords;
};

const LabelIndex& labelIndex();
// The label a folded word is: itself, its plural, one letter off when long, or the last part of a
// compound ("wlan-passwort", "routerpassword"); nothing when it is none.
const Label* labelOf(std::u16string_view word);
const Label* labelOf(const icu::UnicodeString& word);
// Whether a word says something about a password rather than give it ("wrong", "printed").
bool saysSomethingAbout(const icu::UnicodeString& text, Range word);
// The values the labels of a text name, in the clauses after them.
std::vector<Range> labelledClauses(const Tracked& tracked);

}  // namespace orlume::redaction
