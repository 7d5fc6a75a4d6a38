// The rules written as regular expressions: what a rule is (its pattern, the group it replaces,
// the text it needs to be worth running, how its value is judged), the rules compiled in the
// order they run, and what one rule finds in a tracked text. Compiled once per process, safely on
// first use from several threads.
#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

// Text recognition does not hand keys over as they were typed: it puts a blank or a line break
// beside a hyphen or underscore of the prefix ("sk-proj -Ab3…") and cuts a long body into two
// words. So a key family is its prefix, with "{-}" or "{_}" where recognition may widen a hyphen
// or an underscore, and its body, which may run on into one further word when that word looks
// like key material (a digit, or a capital past its first letter): a prose word after a whole
// key is left alone, and a plain word never completes a short body ("sk-learn implementation").
struct KeyBody {
  int32_t least = 0;    // fewest body characters of a whole key
  int32_t exactly = 0;  // a fixed-length body takes this many and no more; 0: any length
  // The length below which a body of key material was cut: the family's keys are issued at
  // least this long. What is missing is looked for on the lines around it.
  int32_t issued = 0;
  bool hyphens = false;      // the body may hold "-" (read from its class when compiled)
  bool underscores = false;  // the body may hold "_"
  bool capitalsOnly = false;  // the body holds no lower-case letter
  bool dots = false;          // the body may hold "."
};

// How a pattern's value is judged once matched.
enum class Value : uint8_t {
  asMatched,  // the match as it stands
  // A labelled value to its column's end: one of plain words (a passphrase) runs on, while one
  // whose first word is no plain word (a password, a key) ends with that word, so that what
  // follows it on the line ("--host reports.internal mydb") stays.
  firstWordOrWords,
  // A value after a label in prose ("the wifi password is …"): taken only when it is no
  // ordinary word ("the password is wrong", "pin the tab", "token ring" stay).
  unlikeAWord,
};

// A pattern's source may name these pieces, spelled out when it is compiled: "{value}" a value
// to its column's end or closing quote, "{argument}" one argument of a command line, "{command}"
// the rest of a command line before an argument, "{break}" the gap between a label's "is" or ":"
// and its value; and in key families "{start}", "{-}" and "{_}" (see KeyBody).
struct CredentialPattern {
  std::string_view source;
  KeyBody body{};  // least == 0: matched as written, no body check
  // The family's prefixes as written, blank-separated: a prefix cut inside itself by a line
  // end or another window's words is still known by its two halves.
  std::string_view prefixes{};
  int32_t group = 0;  // the group replaced; 0: the whole match
  // Lower-case text every match holds ("|" between alternatives, one of which every match
  // holds): a text without it is not searched (most are not).
  std::u16string_view anchor{};
  Value value = Value::asMatched;
  int32_t valueGroup = 0;  // the group that holds the value judged, when `value` judges one
  // What gives the value again right after a match (its group 1), looked for from the match's
  // end as often as it stands there: an option a command line repeats ("-a X … -a X").
  std::string_view again{};
};

struct CompiledPattern {
  std::unique_ptr<icu::RegexPattern> regex;
  KeyBody body;
  const CredentialPattern* entry = nullptr;
  std::unique_ptr<icu::RegexPattern> again;  // the entry's `again`, compiled
};
using PatternList = std::vector<CompiledPattern>;

// A pattern's source with its pieces spelled out.
std::string expanded(const CredentialPattern& pattern);
// Whether a pattern compiles, its pieces spelled out.
bool compiles(const CredentialPattern& pattern);

// One pattern compiled, with its pattern of the option given again; throws std::logic_error naming
// the source of either when it does not compile.
CompiledPattern compiledPattern(const CredentialPattern& entry);
// Every pattern compiled, in the order they run: each runs on what the ones before it left.
// Throws std::logic_error naming a pattern that does not compile, and the tables' errors.
const PatternList& credentialPatterns();
// What keeps the rules from being built from the tables given (file name, contents): each
// problem a line naming the file and line of the entry. Empty when all of them read.
std::vector<std::string> problemsOfTables(const std::vector<std::pair<std::string, std::string>>& files);
// The same of the built-in tables, each as `tableNamed` gives it (the built-in bytes unless a
// test gives others), and of the patterns the rules are built of.
using TableNamed = std::function<std::optional<std::string_view>(std::string_view)>;
std::vector<std::string> builtInProblems(const TableNamed& tableNamed = embeddedRedactionTable);

// Every match of `pattern` (with the rests of the keys it finds), as stretches to replace.
std::vector<Range> matchesOf(const CompiledPattern& pattern, const Tracked& tracked);

// Whether a folded text holds one of a pattern's anchors: a text without is not searched.
bool holdsAnAnchor(const icu::UnicodeString& folded, std::u16string_view anchors);

}  // namespace orlume::redaction
