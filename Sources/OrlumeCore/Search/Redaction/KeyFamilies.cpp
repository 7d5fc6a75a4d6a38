#include "OrlumeCore/Search/Redaction/KeyFamilies.hpp"

#include <algorithm>
#include <array>

#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

namespace orlume::redaction {

namespace {

// The key forms whose bodies may hold "-" or "_" come first and each is tied to its family's full
// prefix: a body of letters, digits, hyphens and underscores after a bare "sk-" would also match
// hyphenated prose. Key families are written "{start}prefix(body)"; the body's second word is
// added when compiled. The issued lengths are those of today's keys; a family that issues longer
// keys too is still caught whole, and what follows a long key that a line end cut is looked for
// as well.
constexpr std::array<CredentialPattern, 11> kKeyFamilies{{
    // model-vendor project, service and admin keys
    {"{start}sk{-}(?:proj|svcacct|admin){-}([A-Za-z0-9_-]+)", {20, 0, 48}, "sk-proj- sk-svcacct- sk-admin-"},
    // model-vendor keys with a versioned kind
    {"{start}sk{-}ant{-}[a-z]+[0-9]{2}{-}([A-Za-z0-9_-]+)", {20, 0, 80}, "sk-ant-api03- sk-ant-admin01-"},
    // model-vendor secret keys
    {"{start}sk{-}([A-Za-z0-9]+)", {16, 0, 48}, "sk-"},
    // payment-service secret and restricted keys
    {"{start}[sr]k{_}(?:live|test){_}([A-Za-z0-9]+)", {24, 0, 24}, "sk_live_ sk_test_ rk_live_ rk_test_"},
    // fine-grained source-hosting tokens: 22 characters, an underscore, 59 characters
    {"github{_}pat{_}([A-Za-z0-9_]+)", {22, 0, 82}, "github_pat_"},
    {"AIza([A-Za-z0-9_-]+)", {35, 35, 35}, "AIza"},             // cloud-platform API keys
    {"glpat{-}([A-Za-z0-9_-]+)", {20, 0, 20}, "glpat-"},       // code-hosting personal access tokens
    {"AKIA([A-Z0-9]+)", {16, 16, 16}, "AKIA"},                 // cloud access-key ids
    {"gh[pousr]{_}([A-Za-z0-9]+)", {20, 0, 36}, "ghp_ gho_ ghu_ ghs_ ghr_"},  // source-hosting tokens
    {"xox[abprs]{-}([A-Za-z0-9-]+)", {10, 0, 40}, "xoxa- xoxb- xoxp- xoxr- xoxs-"},  // chat-workspace tokens
    // signed web tokens ("eyJ" opens an encoded JSON header): the whole dotted run
    {"eyJ([A-Za-z0-9_.-]+)", {17, 0, 100}, "eyJ"},
}};

}  // namespace

std::span<const CredentialPattern> keyFamilies() { return kKeyFamilies; }

// What follows a key family's prefix is a piece of a key, however short, when it holds a digit,
// or capitals past its first letter over at least four characters: a wrapped line or another
// window's words may cut a key anywhere, and the prefix already says what it is. Locale tags
// ("sk-SK"), library names ("sk-learn") and identifiers ("ghp_token") stay.
constexpr int32_t kFragmentWithoutDigit = 4;

bool isKeyFragment(const icu::UnicodeString& text, int32_t start, int32_t end) {
  bool innerCapital = false;
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c)) return true;
    if (i > start && isUpper(c)) innerCapital = true;
  }
  return innerCapital && end - start >= kFragmentWithoutDigit;
}

bool isBodyCharacter(char16_t c, const KeyBody& body) {
  return isDigit(c) || isUpper(c) || (!body.capitalsOnly && isLower(c)) || (body.hyphens && c == u'-') ||
         (body.underscores && c == u'_') || (body.dots && c == u'.');
}

// The tokens of a line that are made of a family's body characters only: runs of key
// characters, bounded by anything else, left whole (a run that holds a character the body
// cannot is no piece of it). Markers laid before are no tokens.
std::vector<Range> bodyTokens(const Tracked& tracked, Range line, const KeyBody& body) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> tokens;
  const auto inToken = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || (body.dots && c == u'.')) && !tracked.marked(i);
  };
  for (int32_t i = line.start; i < line.end;) {
    if (!inToken(i)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    bool fits = true;
    for (; i < line.end && inToken(i); ++i) {
      fits = fits && isBodyCharacter(text.charAt(i), body);
    }
    if (fits) tokens.push_back({start, i});
  }
  return tokens;
}

// A rest of this many characters or more, holding key material, completes a key that a line end
// or another window's words cut, when nothing says how much is missing.
constexpr int32_t kLeastRest = 6;
// A run this long that mixes letters and digits on the next line goes on a key of any length.
constexpr int32_t kLongRest = 12;
// Lines after a cut key in which its rest is looked for: when its length says that a rest is
// missing, and when nothing says so but the key ended its column.
constexpr int kRestReach = 3;
constexpr int kColumnReach = 2;

bool mixesLettersAndDigits(const icu::UnicodeString& text, Range token) {
  bool digit = false, letter = false;
  for (int32_t i = token.start; i < token.end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c)) digit = true;
    else if (c != u'-' && c != u'_') letter = true;
  }
  return digit && letter;
}

// The rest of a key that ends at `from` on its line: the first token on the lines around that
// `fits`, looked for on the next `after` lines, then on the line before when `before`.
template <class Fits>
Range restAround(const Tracked& tracked, int32_t from, const KeyBody& body, int after, bool before, Fits fits) {
  const icu::UnicodeString& text = tracked.text();
  const Range keyLine = lineOf(text, std::min(from, text.length()));
  std::vector<int> offsets;
  for (int offset = 1; offset <= after; ++offset) offsets.push_back(offset);
  if (before) offsets.push_back(-1);
  for (const int offset : offsets) {
    const Range line = lineBeside(text, keyLine, offset);
    if (line.start < 0) continue;
    for (const Range& token : bodyTokens(tracked, line, body)) {
      if (fits(token)) return token;
    }
  }
  return {};
}


// Where the key whose body's first word is [firstStart, firstEnd) (and second word
// [secondStart, secondEnd), start -1 when none) ends, or -1 when what follows its prefix is no
// key material.
KeyMatch keyEnd(const icu::UnicodeString& text, const KeyBody& body, Range first, Range second) {
  if (first.start < 0) return {};
  const int32_t firstLength = first.end - first.start;
  const bool joins = second.start >= 0 && looksLikeKeyMaterial(text, second.start, second.end);
  const int32_t secondLength = joins ? second.end - second.start : 0;
  int32_t end = -1;
  int32_t seen = 0;
  if (body.exactly > 0) {
    if (firstLength >= body.exactly) return {first.start + body.exactly, 0, false};
    if (firstLength + secondLength >= body.exactly) return {second.start + (body.exactly - firstLength), 0, false};
  } else if (joins && firstLength + secondLength >= body.least) {
    end = second.end;
    seen = firstLength + secondLength;
  } else if (firstLength >= body.least) {
    end = first.end;
    seen = firstLength;
  }
  // Shorter than a whole key: a piece of one, whose rest another window's words or a wrapped
  // line took away; a word that merely follows the prefix's gap is not taken with it.
  if (end < 0) {
    if (!isKeyFragment(text, first.start, first.end)) return {};
    end = first.end;
    seen = firstLength;
  }
  const int32_t issued = body.issued > 0 ? body.issued : body.least;
  return {end, std::max(issued - seen, 0), body.exactly == 0};
}

// The rests of a key that ends at `end`, in the order taken.
std::vector<Range> restsOf(const Tracked& tracked, const KeyBody& body, KeyMatch key) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> rests;
  std::vector<Range> taken;
  const auto isFree = [&](Range token) {
    return std::none_of(taken.begin(), taken.end(), [&](Range t) { return t.start == token.start; }) &&
           token.start >= key.end;
  };
  const auto isFreeAnywhere = [&](Range token) {
    return std::none_of(taken.begin(), taken.end(), [&](Range t) { return t.start == token.start; });
  };
  int32_t from = key.end;
  if (key.missing > 0) {
    const int32_t missing = key.missing;
    Range rest;
    if (body.exactly > 0) {
      // A fixed length says how much is missing: a token of that length, key material first.
      rest = restAround(tracked, from, body, kRestReach, true, [&](Range t) {
        return t.end - t.start == missing && looksLikeKeyMaterial(text, t.start, t.end);
      });
      if (rest.start < 0) {
        rest = restAround(tracked, from, body, kRestReach, false, [&](Range t) { return t.end - t.start == missing; });
      }
    } else {
      rest = restAround(tracked, from, body, kRestReach, true, [&](Range t) {
        return t.end - t.start >= missing && looksLikeKeyMaterial(text, t.start, t.end) && isFreeAnywhere(t);
      });
    }
    if (rest.start >= 0) {
      rests.push_back(rest);
      taken.push_back(rest);
      if (body.exactly > 0) return rests;
      from = rest.end;
    }
  }
  if (!key.mayGoOn) return rests;
  // A key that may go on takes a rest from the next line as long as one is there: one of key
  // material when the key ended its column, else a long run mixing letters and digits.
  for (bool column = endsItsColumn(text, from);;) {
    Range rest;
    if (column) {
      rest = restAround(tracked, from, body, kColumnReach, false, [&](Range t) {
        return t.end - t.start >= kLeastRest && looksLikeKeyMaterial(text, t.start, t.end) && isFree(t);
      });
    }
    if (rest.start < 0) {
      rest = restAround(tracked, from, body, 1, false, [&](Range t) {
        return t.end - t.start >= kLongRest && mixesLettersAndDigits(text, t) && isFree(t);
      });
    }
    if (rest.start < 0) return rests;
    rests.push_back(rest);
    taken.push_back(rest);
    from = rest.end;
    column = endsItsColumn(text, from);
  }
}

// The key's stretch and its rests, ascending and apart, added to `ranges`.
void addKey(std::vector<Range>& ranges, Range key, const std::vector<Range>& rests) {
  ranges.push_back(key);
  for (const Range& rest : rests) {
    if (rest.start >= key.end || rest.end <= key.start) ranges.push_back(rest);
  }
}


// Whether the line holds `head` as a word of its own that ends before a blank, the line's end
// or another window's words: the first half of a prefix cut inside itself.
bool holdsHead(const icu::UnicodeString& text, Range line, const icu::UnicodeString& head, int32_t before) {
  const int32_t end = std::min(line.end, before);
  for (int32_t at = text.indexOf(head, line.start, end - line.start); at >= 0;
       at = text.indexOf(head, at + 1, end - at - 1)) {
    const bool starts = at == 0 || !isAlnum(text.charAt(at - 1));
    const int32_t after = at + head.length();
    const bool ends = after >= text.length() || isBlank(text.charAt(after)) || isHardSeparator(text.charAt(after));
    if (starts && ends) return true;
  }
  return false;
}

// The two halves of a family's prefix cut inside itself, at least two characters before the cut.
struct CutPrefix {
  const CompiledPattern* family;
  icu::UnicodeString head;
  icu::UnicodeString tail;
};

const std::vector<CutPrefix>& cutPrefixes() {
  static const std::vector<CutPrefix> cuts = [] {
    std::vector<CutPrefix> all;
    for (const CompiledPattern& family : credentialPatterns()) {
      std::string_view prefixes = family.entry->prefixes;
      while (!prefixes.empty()) {
        const size_t blank = prefixes.find(' ');
        const std::string prefix(prefixes.substr(0, blank));
        prefixes = blank == std::string_view::npos ? std::string_view() : prefixes.substr(blank + 1);
        for (size_t cut = 2; cut < prefix.size(); ++cut) {
          all.push_back({&family, icu::UnicodeString::fromUTF8(prefix.substr(0, cut)),
                         icu::UnicodeString::fromUTF8(prefix.substr(cut))});
        }
      }
    }
    return all;
  }();
  return cuts;
}

// Keys whose prefix a line end or another window's words cut inside itself ("sk_li" … "ve_…"):
// the second half of the prefix starting a word, a body of key material after it, and the first
// half standing alone on a line around it. The body is taken with the rest of the prefix.
std::vector<Range> keysBehindCutPrefixes(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> ranges;
  for (int32_t at = 0; at < text.length(); ++at) {
    if (tracked.marked(at) || !isTokenCharacter(text.charAt(at)) || (at > 0 && isTokenCharacter(text.charAt(at - 1)))) {
      continue;
    }
    for (const CutPrefix& cut : cutPrefixes()) {
      if (text.charAt(at) != cut.tail.charAt(0) || text.compare(at, cut.tail.length(), cut.tail) != 0) continue;
      const KeyBody& body = cut.family->body;
      Range first{at + cut.tail.length(), at + cut.tail.length()};
      while (first.end < text.length() && isBodyCharacter(text.charAt(first.end), body) && !tracked.marked(first.end)) {
        ++first.end;
      }
      if (first.end == first.start) continue;
      const Range line = lineOf(text, at);
      bool headNear = holdsHead(text, line, cut.head, at);
      for (const int offset : {-1, -2, -3, 1}) {
        if (headNear) break;
        const Range other = lineBeside(text, line, offset);
        if (other.start >= 0) headNear = holdsHead(text, other, cut.head, other.end);
      }
      if (!headNear) continue;
      const KeyMatch key = keyEnd(text, body, first, {});
      if (key.end < 0) continue;
      addKey(ranges, {at, key.end}, restsOf(tracked, body, key));
      break;
    }
  }
  return joined(std::move(ranges));
}

}  // namespace orlume::redaction
