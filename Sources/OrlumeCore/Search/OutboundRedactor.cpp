#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"

namespace orlume {

namespace {

// Text recognition does not hand keys over as they were typed: it puts a blank or a line break
// beside a hyphen or underscore of the prefix ("sk-proj -Ab3…") and cuts a long body into two
// words. So a key family is its prefix, with "{-}" or "{_}" where recognition may widen a hyphen
// or an underscore, and its body, which may run on into one further word when that word looks
// like key material (a digit, or a capital after its first letter): a prose word after a whole
// key is left alone, and a plain word never completes a short body ("sk-learn implementation").
struct KeyBody {
  int32_t least = 0;    // fewest body characters of a whole key
  int32_t exactly = 0;  // a fixed-length body takes this many and no more; 0: any length
  bool hyphens = false;      // the body may hold "-" (read from its class when compiled)
  bool underscores = false;  // the body may hold "_"
};

struct CredentialPattern {
  std::string_view source;
  KeyBody body{};  // least == 0: matched as written, no body check
};

// Spaces, or a line break with spaces around it.
constexpr std::string_view kRecognisedGap = "(?:[ \\t]{1,2}|[ \\t]*\\r?\\n[ \\t]*)";
// The prefixes of the short "sk"/"rk" families must start a word, or hyphenated prose
// ("risk-and-reward", "desk-projection-…") would read as a key.
constexpr std::string_view kWordStart = "(?<![A-Za-z0-9])";

// In this order: each runs on what the ones before it left, so an assignment whose value a key
// pattern already replaced is still caught whole by the assignment pattern. The key forms whose
// bodies may hold "-" or "_" come first and each is tied to its family's full prefix: a body of
// letters, digits, hyphens and underscores after a bare "sk-" would also match hyphenated prose.
// Key families are written "{start}prefix(body)"; the body's second word is added when compiled.
constexpr std::array<CredentialPattern, 14> kCredentialPatterns{{
    {"{start}sk{-}(?:proj|svcacct|admin){-}([A-Za-z0-9_-]+)", {20}},  // model-vendor project, service and admin keys
    {"{start}sk{-}ant{-}[a-z]+[0-9]{2}{-}([A-Za-z0-9_-]+)", {20}},  // model-vendor keys with a versioned kind
    {"{start}sk{-}([A-Za-z0-9]+)", {16}},                                // model-vendor secret keys
    {"{start}[sr]k{_}(?:live|test){_}([A-Za-z0-9]+)", {24}},          // payment-service secret and restricted keys
    {"github{_}pat{_}([A-Za-z0-9_]+)", {22}},                          // fine-grained source-hosting tokens
    {"AIza([A-Za-z0-9_-]+)", {35, 35}},                                     // cloud-platform API keys
    {"glpat{-}([A-Za-z0-9_-]+)", {20}},                                  // code-hosting personal access tokens
    {"AKIA([A-Z0-9]+)", {16, 16}},                                          // cloud access-key ids
    {"gh[pousr]{_}([A-Za-z0-9]+)", {20}},                                // source-hosting tokens
    {"xox[abprs]{-}([A-Za-z0-9-]+)", {10}},                              // chat-workspace tokens
    {"eyJ[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}"},  // signed web tokens
    {"-----BEGIN [A-Z ]*PRIVATE KEY-----"},                                // PEM private-key marker line
    {"(?i)(password|passwd|secret|token|api[_-]?key)\\s*[:=]\\s*\\S+"},    // credential assignments
    {"[A-Za-z0-9+/]{40,}={0,2}"},                                          // long base64 runs
}};

struct CompiledPattern {
  std::unique_ptr<icu::RegexPattern> regex;
  KeyBody body;
};
using PatternList = std::vector<CompiledPattern>;

void replaceEvery(std::string& text, std::string_view token, std::string_view by) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
}

// A key family's source with its gaps spelled out and the body's optional second word added as
// group 2 (the same characters as group 1, after a required gap).
std::string expanded(const CredentialPattern& pattern) {
  std::string source(pattern.source);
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

const PatternList& credentialPatterns() {
  static const PatternList patterns = [] {
    PatternList compiled;
    for (const CredentialPattern& entry : kCredentialPatterns) {
      const std::string source = expanded(entry);
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError{};
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))), 0,
          parseError, status));
      // A pattern the engine refuses only narrows what is caught; the others still run.
      if (!U_SUCCESS(status) || !pattern) continue;
      KeyBody body = entry.body;
      if (body.least > 0) {
        const std::string_view source = entry.source;
        const std::string_view bodyClass = source.substr(source.rfind('('));
        body.hyphens = bodyClass.find("-]") != std::string_view::npos;
        body.underscores = bodyClass.find('_') != std::string_view::npos;
      }
      compiled.push_back({std::move(pattern), body});
    }
    return compiled;
  }();
  return patterns;
}

// Random key material almost always holds a digit or a capital past its first letter; a word of
// prose (lower case, or capitalised) does not.
bool looksLikeKeyMaterial(const icu::UnicodeString& text, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (c >= u'0' && c <= u'9') return true;
    if (i > start && c >= u'A' && c <= u'Z') return true;
  }
  return false;
}

// What follows a key family's prefix is a piece of a key, however short, when it holds a digit,
// or capitals past its first letter over at least four characters: a wrapped line or another
// window's words may cut a key anywhere, and the prefix already says what it is. Locale tags
// ("sk-SK"), library names ("sk-learn") and identifiers ("ghp_token") stay.
constexpr int32_t kFragmentWithoutDigit = 4;

bool isKeyFragment(const icu::UnicodeString& text, int32_t start, int32_t end) {
  bool innerCapital = false;
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (c >= u'0' && c <= u'9') return true;
    if (i > start && c >= u'A' && c <= u'Z') innerCapital = true;
  }
  return innerCapital && end - start >= kFragmentWithoutDigit;
}

// A key the terminal wrapped, with another window's words read in between, goes on in the next
// line's first long run of key characters that mixes letters and digits.
constexpr int32_t kLeastRest = 12;

bool isBodyCharacter(char16_t c, bool hyphens, bool underscores) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (hyphens && c == u'-') ||
         (underscores && c == u'_');
}

struct Span {
  int32_t start = -1;
  int32_t end = -1;
};

// The rest of a key ending at `from`, on the line after the one that holds it; start -1 when
// that line holds none.
Span restOnNextLine(const icu::UnicodeString& text, int32_t from, const KeyBody& body) {
  const int32_t lineBreak = text.indexOf(u'\n', from);
  if (lineBreak < 0) return {};
  int32_t lineEnd = text.indexOf(u'\n', lineBreak + 1);
  if (lineEnd < 0) lineEnd = text.length();
  for (int32_t i = lineBreak + 1; i < lineEnd;) {
    if (!isBodyCharacter(text.charAt(i), body.hyphens, body.underscores)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    bool digit = false, letter = false;
    for (; i < lineEnd && isBodyCharacter(text.charAt(i), body.hyphens, body.underscores); ++i) {
      const char16_t c = text.charAt(i);
      if (c >= u'0' && c <= u'9') digit = true;
      else if (c != u'-' && c != u'_') letter = true;
    }
    if (i - start >= kLeastRest && digit && letter) return {start, i};
  }
  return {};
}

struct KeyMatch {
  int32_t end = -1;          // -1: no key here
  bool mayGoOn = false;      // the key may run on in the next line
};

// Where the key that `matcher` found ends, or -1 when what follows its prefix is no key material.
KeyMatch keyEnd(const icu::RegexMatcher& matcher, const KeyBody& body, UErrorCode& status) {
  const int32_t firstStart = matcher.start(1, status);
  const int32_t firstEnd = matcher.end(1, status);
  const int32_t secondStart = matcher.start(2, status);
  const int32_t secondEnd = matcher.end(2, status);
  if (U_FAILURE(status) || firstStart < 0) return {};
  const int32_t first = firstEnd - firstStart;
  const bool joins = secondStart >= 0 && looksLikeKeyMaterial(matcher.input(), secondStart, secondEnd);
  const int32_t second = joins ? secondEnd - secondStart : 0;
  if (body.exactly > 0) {
    if (first >= body.exactly) return {firstStart + body.exactly, false};
    if (first + second >= body.exactly) return {secondStart + (body.exactly - first), false};
  } else {
    if (joins && first + second >= body.least) return {secondEnd, true};
    if (first >= body.least) return {firstEnd, true};
  }
  // Shorter than a whole key: a piece of one, whose rest another window's words or a wrapped
  // line took away; a word that merely follows the prefix's gap is not taken with it.
  if (isKeyFragment(matcher.input(), firstStart, firstEnd)) return {firstEnd, true};
  return {};
}

// Every match of `pattern` in `text` replaced by `marker`; the number of replacements.
int64_t replaceAll(const CompiledPattern& pattern, icu::UnicodeString& text, const icu::UnicodeString& marker) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return 0;
  icu::UnicodeString output;
  int32_t copiedUpTo = 0;
  int64_t count = 0;
  int32_t from = 0;
  const auto replace = [&](int32_t start, int32_t end) {
    output.append(text, copiedUpTo, start - copiedUpTo);
    output.append(marker);
    copiedUpTo = end;
    ++count;
  };
  while (from <= text.length() && matcher->find(from, status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    bool mayGoOn = false;
    if (pattern.body.least > 0) {
      const KeyMatch key = keyEnd(*matcher, pattern.body, status);
      if (U_FAILURE(status)) break;
      if (key.end < 0) {
        from = start + 1;  // a later start inside this stretch may still begin a key
        continue;
      }
      end = key.end;
      mayGoOn = key.mayGoOn;
    }
    replace(start, end);
    from = end > start ? end : start + 1;
    // Each rest taken may itself have been wrapped again.
    for (Span rest; mayGoOn && (rest = restOnNextLine(text, from, pattern.body)).start >= 0;) {
      replace(rest.start, rest.end);
      from = rest.end;
    }
  }
  if (count == 0) return 0;
  output.append(text, copiedUpTo, text.length() - copiedUpTo);
  text = std::move(output);
  return count;
}

}  // namespace

OutboundRedactor::Result OutboundRedactor::redact(std::string_view text) const {
  auto [withoutCards, total] = SensitiveContentDetector::redactPANs(text);
  const icu::UnicodeString markerText =
      icu::UnicodeString::fromUTF8(icu::StringPiece(marker.data(), static_cast<int32_t>(marker.size())));
  icu::UnicodeString current = icu::UnicodeString::fromUTF8(withoutCards);
  int64_t credentials = 0;
  for (const auto& pattern : credentialPatterns()) credentials += replaceAll(pattern, current, markerText);
  if (credentials == 0) return {std::move(withoutCards), total};  // bytes left exactly as they came
  std::string cleaned;
  current.toUTF8String(cleaned);
  return {std::move(cleaned), total + credentials};
}

OutboundRedactor::BlocksResult OutboundRedactor::redact(const std::vector<ContextBlock>& blocks) const {
  BlocksResult result;
  result.blocks.reserve(blocks.size());
  for (const ContextBlock& block : blocks) {
    Result cleaned = redact(block.text);
    result.redactionCount += cleaned.redactionCount;
    result.blocks.push_back({block.index, std::move(cleaned.text), block.citation});
  }
  return result;
}

}  // namespace orlume
