#include "OrlumeCore/Search/Redaction/PatternRules.hpp"

#include <algorithm>
#include <stdexcept>

#include "OrlumeCore/Search/Redaction/KeyFamilies.hpp"
#include "OrlumeCore/Search/Redaction/LabelledValues.hpp"
#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/RandomTokens.hpp"
#include "OrlumeCore/Search/Redaction/StructuredForms.hpp"
#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"

namespace orlume::redaction {

namespace {

// Spaces, or a line break with spaces around it.
constexpr std::string_view kRecognisedGap = "(?:[ \\t]{1,2}|[ \\t]*\\r?\\n[ \\t]*)";
// The prefixes of the short "sk"/"rk" families must start a word, or hyphenated prose
// ("risk-and-reward", "desk-projection-…") would read as a key.
constexpr std::string_view kWordStart = "(?<![A-Za-z0-9])";
// A value that runs to where its column ends: words apart by single spaces, up to a tab, the cut
// mark, a wider gap or the line's end; or, quoted, to the closing quote.
constexpr std::string_view kColumnValue =
    "(?:\"[^\"\\r\\n]*\"?|'[^'\\r\\n]*'?|[^\\s\\u2060]+(?:[ ][^\\s\\u2060]+)*)";
// One argument of a command line: quoted to its closing quote, or a run without blanks; an
// option ("-…") is none. Recognition reads the quote before a value as marks of its own (curly,
// doubled, a backtick, a bracket: "‘'Heather#881'"): those and what they open are the argument,
// to the closing marks on its line and what is glued to them, or to its blank where none close it.
constexpr std::string_view kArgument = "(?:\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|{marked}|(?![-$])[^\\s\"'\\u2060]+)";
// The marks recognition reads around a value: quotes straight, curly, low and angled, primes, a
// backtick, brackets.
#define ORLUME_MARKS \
  "\"'`\\u2018\\u2019\\u201A\\u201B\\u201C\\u201D\\u201E\\u201F\\u2032\\u2033\\u00AB\\u00BB\\u2039\\u203A()\\[\\]{}<>"
constexpr std::string_view kMarkedValue = "[" ORLUME_MARKS "]{1,3}(?:[^\\s" ORLUME_MARKS "][^\\r\\n" ORLUME_MARKS
                                          "]*?[" ORLUME_MARKS "]{1,3}[^\\s\\u2060]*|[^\\s\\u2060" ORLUME_MARKS
                                          "][^\\s\\u2060]*)";
#undef ORLUME_MARKS
// What stands between a label's "is" or ":" and its value: blanks, or a line end the screen
// wrapped there.
constexpr std::string_view kSeparatorGap = "(?:[ \\t]*\\r?\\n[ \\t]*|[ \\t]+)";
// The rest of a command line before an argument: no pipe, list or line end between.
constexpr std::string_view kSameCommand = "[^\\r\\n|;&]*?[ \\t]";

void replaceEvery(std::string& text, std::string_view token, std::string_view by) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
}


// The patterns in the order they run: each runs on what the ones before it left, so an
// assignment whose value a key pattern already replaced is still caught whole by the assignment
// pattern. The key families come first; the tools' rows run after the options that name a
// password.
std::vector<const CredentialPattern*> patternOrder() {
  std::vector<const CredentialPattern*> all;
  for (const CredentialPattern& family : keyFamilies()) all.push_back(&family);
  for (const CredentialPattern* pattern : {&kUrlPassword, &kQuotedAuthorization, &kAuthorization, &kBearerToken,
                                           &kPrivateKeyMarker, &kLabelledSecret, &kPasswordOption}) {
    all.push_back(pattern);
  }
  for (const CredentialPattern& tool : toolOptionPatterns()) all.push_back(&tool);
  for (const CredentialPattern* pattern :
       {&kLoginFilePassword, &kSecretVariable, &kProseLabel, &kMarkupTag, &kColonLoginLine, &kSignInWith, &kBase64Run}) {
    all.push_back(pattern);
  }
  return all;
}

std::unique_ptr<icu::RegexPattern> compileSource(const std::string& source);

std::unique_ptr<icu::RegexPattern> compileOne(const CredentialPattern& entry) {
  const std::string source = expanded(entry);
  return compileSource(source);
}

std::unique_ptr<icu::RegexPattern> compileSource(const std::string& source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))), 0,
      parseError, status));
  return U_SUCCESS(status) ? std::move(pattern) : nullptr;
}

}  // namespace

// A pattern's source with its pieces spelled out and, for a key family, the body's optional
// second word added as group 2 (the same characters as group 1, after a required gap).
std::string expanded(const CredentialPattern& pattern) {
  std::string source(pattern.source);
  replaceEvery(source, "{value}", kColumnValue);
  replaceEvery(source, "{argument}", kArgument);
  replaceEvery(source, "{marked}", kMarkedValue);
  replaceEvery(source, "{command}", kSameCommand);
  replaceEvery(source, "{break}", kSeparatorGap);
  if (pattern.body.least == 0) return source;
  const size_t bodyAt = source.rfind('(');
  const std::string bodyClass = source.substr(bodyAt + 1, source.size() - bodyAt - 2);  // "[…]+"
  source += "(?:" + std::string(kRecognisedGap) + "(" + bodyClass + "))?";
  const std::string gap = std::string(kRecognisedGap) + "?";
  replaceEvery(source, "{-}", gap + "-" + gap);
  replaceEvery(source, "{_}", gap + "_" + gap);
  replaceEvery(source, "{start}", kWordStart);
  return source;
}

bool compiles(const CredentialPattern& pattern) { return compileOne(pattern) != nullptr; }

CompiledPattern compiledPattern(const CredentialPattern& entry) {
  std::unique_ptr<icu::RegexPattern> pattern = compileOne(entry);
  // A rule that cannot be built would let its secrets leave unsaid: nothing is redacted (and so
  // nothing sent) until it is mended, and the daemon says so when it starts.
  if (!pattern) throw std::logic_error("a redaction pattern does not compile: " + expanded(entry));
  KeyBody body = entry.body;
  if (body.least > 0) {
    const std::string_view source = entry.source;
    const std::string_view bodyClass = source.substr(source.rfind('('));
    body.hyphens = bodyClass.find("-]") != std::string_view::npos;
    body.underscores = bodyClass.find('_') != std::string_view::npos;
    body.capitalsOnly = bodyClass.find("a-z") == std::string_view::npos;
    body.dots = bodyClass.find('.') != std::string_view::npos;
  }
  std::unique_ptr<icu::RegexPattern> again;
  if (!entry.again.empty()) {
    again = compileOne({entry.again});
    if (!again) throw std::logic_error("a redaction pattern does not compile: " + expanded({entry.again}));
  }
  return {std::move(pattern), body, &entry, std::move(again)};
}

const PatternList& credentialPatterns() {
  static const PatternList patterns = [] {
    PatternList compiled;
    for (const CredentialPattern* ordered : patternOrder()) compiled.push_back(compiledPattern(*ordered));
    return compiled;
  }();
  return patterns;
}

// Every match of `pattern` (with the rests of the keys it finds), as stretches to replace; the
// number of replacements is the number of stretches.
std::vector<Range> matchesOf(const CompiledPattern& pattern, const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return {};
  std::vector<Range> ranges;
  int32_t from = 0;
  while (from <= text.length() && matcher->find(from, status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    if (pattern.body.least == 0) {
      const int32_t group = pattern.entry->group;
      Range replaced{group > 0 ? matcher->start(group, status) : start, group > 0 ? matcher->end(group, status) : end};
      const int32_t valueGroup = pattern.entry->valueGroup;
      const Range value{valueGroup > 0 ? matcher->start(valueGroup, status) : -1,
                        valueGroup > 0 ? matcher->end(valueGroup, status) : -1};
      if (U_FAILURE(status)) break;
      from = end > start ? end : start + 1;
      // A count after a label that names no password is a setting, not a secret ("max_tokens:
      // 4096", "token 512 of the vocabulary").
      if (value.start >= 0 && !namesAPassword(text, start) && isCount(text, value)) continue;
      if (pattern.entry->value == Value::unlikeAWord) {
        // A value a rule before took is gone already; an ordinary word is prose about it.
        if (value.start < 0 || tracked.marked(value.start)) continue;
        const std::optional<Range> secret = unlikeAWord(text, value);
        if (!secret) continue;
        replaced = *secret;
      }
      // A label at its line's end (a window's edge may have cut its value away) takes the next
      // line's words only when they are no sentence ("Room 4417 is on the second floor").
      if (pattern.entry->value == Value::firstWordOrWords && value.start >= 0 &&
          text.indexOf(u'\n', start, value.start - start) >= 0 && endOfFirstWordOrWords(text, value) == value.end &&
          readsAsASentence(text, value)) {
        continue;
      }
      replaced = upToAMarker(tracked, replaced);
      if (pattern.entry->value == Value::firstWordOrWords && value.start >= 0 && replaced.end >= value.end) {
        replaced.end = endOfFirstWordOrWords(text, value);
      }
      if (pattern.entry->value == Value::firstWordOrWords && value.start >= 0) {
        const std::optional<int32_t> inAddress = endInsideAnAddress(text, start, value);
        bool free = inAddress && *inAddress > replaced.end;
        for (int32_t i = replaced.end; free && i < *inAddress; ++i) free = !tracked.marked(i);
        if (free) replaced.end = *inAddress;
      }
      if (replaced.end > replaced.start && !whollyMarked(tracked, replaced)) ranges.push_back(replaced);
      if (pattern.again) {
        std::unique_ptr<icu::RegexMatcher> again(pattern.again->matcher(text, status));
        for (int32_t at = end; U_SUCCESS(status) && again && again->lookingAt(at, status) && U_SUCCESS(status);) {
          const Range repeated{again->start(1, status), again->end(1, status)};
          if (U_FAILURE(status) || repeated.end <= at) break;
          if (!whollyMarked(tracked, repeated)) ranges.push_back(repeated);
          at = repeated.end;
          from = std::max(from, at);
        }
        status = U_ZERO_ERROR;
      }
      continue;
    }
    const Range first{matcher->start(1, status), matcher->end(1, status)};
    const Range second{matcher->start(2, status), matcher->end(2, status)};
    if (U_FAILURE(status)) break;
    const KeyMatch key = keyEnd(text, pattern.body, first, second);
    if (key.end < 0) {
      from = start + 1;  // a later start inside this stretch may still begin a key
      continue;
    }
    end = key.end;
    const std::vector<Range> rests = restsOf(tracked, pattern.body, key);
    addKey(ranges, {start, end}, rests);
    from = end > start ? end : start + 1;
  }
  return joined(std::move(ranges));
}

std::vector<std::string> problemsOfTables(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> problems;
  for (const auto& [name, contents] : files) {
    try {
      if (name.starts_with("labels-")) parseLabelTables({{name, contents}});
      else if (name == "tool-options.txt") parseToolOptions(name, contents);
      else if (name == kOrdinaryNamesFile) checkOrdinaryNames(name, contents);
    } catch (const std::exception& error) {
      problems.emplace_back(error.what());
    }
  }
  return problems;
}

std::vector<std::string> builtInProblems(const TableNamed& tableNamed) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string_view name : embeddedRedactionTableNames()) {
    files.emplace_back(std::string(name), std::string(tableNamed(name).value_or(std::string_view{})));
  }
  std::vector<std::string> problems = problemsOfTables(files);
  if (!problems.empty()) return problems;
  try {
    credentialPatterns();
  } catch (const std::exception& error) {
    problems.emplace_back(error.what());
  }
  return problems;
}

bool holdsAnAnchor(const icu::UnicodeString& folded, std::u16string_view anchors) {
  if (anchors.empty()) return true;
  while (true) {
    const size_t bar = anchors.find(u'|');
    const std::u16string_view anchor = anchors.substr(0, bar);
    if (folded.indexOf(anchor.data(), static_cast<int32_t>(anchor.size()), 0) >= 0) return true;
    if (bar == std::u16string_view::npos) return false;
    anchors.remove_prefix(bar + 1);
  }
}


}  // namespace orlume::redaction
