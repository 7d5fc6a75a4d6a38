#include "OrlumeCore/Knowledge/LinkDetector.hpp"

#include <unicode/regex.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrlumeCore/Common/CutWordMark.hpp"
#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

namespace {

enum class Form { absolute, email, www, host };

struct Pattern {
  Form form;
  const char* source;
};

// Host labels: letters, digits and inner hyphens. A link runs over the characters a URL may
// hold (letters of any script included) and ends at anything else: white space, quotes, angle
// brackets, dashes; its trailing punctuation is trimmed afterwards.
// "{url}" in a pattern stands for that character class.
constexpr std::string_view kUrlCharacters = R"([\p{L}\p{N}\-._~:/?#\[\]@!$&'()*+,;=%])";
constexpr std::array<Pattern, 4> kPatterns{{
    {Form::absolute, R"((?i)(?<![\p{L}\p{N}+.\-])(?:[a-z][a-z0-9+.\-]{0,15}://|mailto:){url}+)"},
    {Form::email,
     R"((?i)(?<![\p{L}\p{N}._%+\-:/])[\p{L}\p{N}._%+\-]+@(?:[\p{L}\p{N}](?:[\p{L}\p{N}\-]*[\p{L}\p{N}])?\.)+[a-z]{2,24}(?![\p{L}\p{N}\-@]))"},
    {Form::www, R"((?i)(?<![\p{L}\p{N}.@/\-])www\.(?:[\p{L}\p{N}\-]+\.)+[\p{L}\p{N}\-]+(?::\d{1,5})?(?:[/?#]{url}*)?)"},
    {Form::host,
     R"((?<![\p{L}\p{N}.@/\-])(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+([a-z]{2,24}|[A-Z]{2,24})(?::\d{1,5})?(?:/{url}*)?(?![\p{L}\p{N}\-@]))"},
}};

std::unique_ptr<icu::RegexPattern> compile(std::string_view source) {
  std::string expanded(source);
  for (size_t at = expanded.find("{url}"); at != std::string::npos; at = expanded.find("{url}", at)) {
    expanded.replace(at, 5, kUrlCharacters);
    at += kUrlCharacters.size();
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expanded), parseError, status));
  if (U_FAILURE(status)) throw std::logic_error(std::string("link pattern does not compile: ") + u_errorName(status));
  return pattern;
}

struct Compiled {
  std::array<std::unique_ptr<icu::RegexPattern>, kPatterns.size()> patterns;
  std::unordered_set<std::string> topLevelDomains = lexiconSet("top-level-domains.txt");
  Compiled() {
    for (size_t i = 0; i < kPatterns.size(); ++i) patterns[i] = compile(kPatterns[i].source);
  }
};

const Compiled& compiled() {
  static const Compiled instance;
  return instance;
}

bool isTrailingPunctuation(UChar c) {
  switch (c) {
    case u'.': case u',': case u';': case u':': case u'!': case u'?': case u'\'': case u'"':
    case u'\u2019': case u'\u201D': case u'\u2026':
      return true;
    default:
      return false;
  }
}

// Drops trailing sentence punctuation and closing brackets that open nowhere inside the link.
int32_t trimLinkEnd(const icu::UnicodeString& text, int32_t start, int32_t end) {
  while (end > start) {
    const UChar last = text.charAt(end - 1);
    if (isTrailingPunctuation(last)) {
      --end;
      continue;
    }
    UChar open = 0;
    if (last == u')') open = u'(';
    if (last == u']') open = u'[';
    if (last == u'}') open = u'{';
    if (open == 0) break;
    int32_t opens = 0, closes = 0;
    for (int32_t i = start; i < end; ++i) {
      if (text.charAt(i) == open) ++opens;
      if (text.charAt(i) == last) ++closes;
    }
    if (closes <= opens) break;
    --end;
  }
  return end;
}

// An address ends where addresses end: at a comma, a semicolon, a quote or a bracket after its
// host, and at a quote after its path; a comma or a semicolon inside its path or query stays only
// where more of the address follows it (a "/", "?", "#", "&" or "=" further on), as a row of a
// file of comma-separated fields ("Site,https://payroll.example.net,j.doe,…") ends its link at
// its field's end. (Balanced brackets in a path stay, as "…/Foo_(bar)" has them.) Another address
// further on in a row is no more of this one.
int32_t whereAddressEnds(const icu::UnicodeString& text, int32_t start, int32_t end) {
  static constexpr std::u16string_view kQuotes = u"'\"`\u2018\u2019\u201C\u201D\u00AB\u00BB";
  static constexpr std::u16string_view kHostEnds = u",;()[]{}<>";
  static constexpr std::u16string_view kMoreOfTheAddress = u"/?#&=";
  int32_t host = start;
  const int32_t scheme = text.indexOf(u"://", 3, start, end - start);
  if (scheme >= 0) host = scheme + 3;
  // An address of IPv6 ("http://[::1]:8080/") opens its host with a bracket.
  if (host < end && text.charAt(host) == u'[') {
    const int32_t closing = text.indexOf(u']', host, end - host);
    if (closing > host) host = closing + 1;
  }
  bool inPath = false;
  for (int32_t i = host; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (kQuotes.find(c) != std::u16string_view::npos) return i;
    if (c == u'/' || c == u'?' || c == u'#') inPath = true;
    if (!inPath && kHostEnds.find(c) != std::u16string_view::npos) return i;
    if (inPath && (c == u',' || c == u';')) {
      bool more = false;
      // (up to another address the row holds: "…,https://…")
      for (int32_t j = i + 1; j < end && !more && text.compare(j, 3, u"://", 0, 3) != 0; ++j) {
        more = kMoreOfTheAddress.find(text.charAt(j)) != std::u16string_view::npos;
      }
      if (!more) return i;
    }
  }
  return end;
}

// A host written without a scheme or "www." names a site by the label before its top-level
// domain (past a second level such as "co" of "co.uk"); under this many letters or digits it is
// far more often the tail of a word a window's edge or a line cut ("Framewor" + "k.net") than a
// site anyone writes bare.
constexpr int32_t kLeastBareHostName = 3;

// The length of the label that names the site in the host `units[start, end)` (its path, port
// left out), where the top-level domain is the last label.
int32_t siteNameLength(const icu::UnicodeString& units, int32_t start, int32_t end,
                       const std::unordered_set<std::string>& topLevelDomains) {
  std::vector<std::pair<int32_t, int32_t>> labels;  // start, end
  int32_t from = start;
  for (int32_t i = start; i <= end; ++i) {
    const bool stop = i == end || units.charAt(i) == u'/' || units.charAt(i) == u':';
    if (stop || units.charAt(i) == u'.') {
      labels.emplace_back(from, i);
      from = i + 1;
    }
    if (stop) break;
  }
  // The pattern holds a full stop: two labels at least.
  size_t name = labels.size() - 2;
  if (name > 0) {
    icu::UnicodeString second(units, labels.at(name).first, labels.at(name).second - labels.at(name).first);
    second.toLower();
    std::string word;
    second.toUTF8String(word);
    if (word == "ac" || topLevelDomains.contains(word)) --name;
  }
  return labels.at(name).second - labels.at(name).first;
}

// A cut-word mark right against the text on that side: the word went on under a window there.
// (Outside the text charAt gives U+FFFF, no mark.)
bool cutBefore(const icu::UnicodeString& units, int32_t start) { return units.charAt(start - 1) == kCutWordMark; }
bool cutAfter(const icu::UnicodeString& units, int32_t end) { return units.charAt(end) == kCutWordMark; }

struct Candidate {
  int32_t start = 0;
  int32_t end = 0;
  Form form = Form::absolute;
};

}  // namespace

int32_t LinkDetector::addressEnd(const icu::UnicodeString& text, int32_t start, int32_t end) {
  return whereAddressEnds(text, start, end);
}

std::vector<ExtractedEntity> LinkDetector::detect(const UnicodeText& text) const {
  std::vector<ExtractedEntity> links;
  const icu::UnicodeString& units = text.units;
  // Every form needs a full stop, "@" or ":"; most lines of text have none worth a scan.
  if (units.indexOf(u'.') < 0 && units.indexOf(u'@') < 0 && units.indexOf(u':') < 0) return links;
  const Compiled& c = compiled();
  std::vector<Candidate> candidates;
  for (size_t p = 0; p < kPatterns.size(); ++p) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(c.patterns[p]->matcher(units, status));
    if (U_FAILURE(status)) continue;
    for (int64_t from = 0; from <= units.length() && matcher->find(from, status) && U_SUCCESS(status);) {
      Candidate candidate{matcher->start(status), matcher->end(status), kPatterns[p].form};
      from = std::max(candidate.end, candidate.start + 1);
      if (kPatterns[p].form == Form::host) {
        icu::UnicodeString tld = matcher->group(1, status);
        tld.toLower();
        std::string domain;
        tld.toUTF8String(domain);
        if (!c.topLevelDomains.contains(domain)) continue;
        // Only text that shows a link makes one: a piece of a word cut on either side, or a
        // site's name too short to tell from a word's tail, does not.
        if (cutBefore(units, candidate.start) || cutAfter(units, candidate.end)) continue;
        if (siteNameLength(units, candidate.start, candidate.end, c.topLevelDomains) < kLeastBareHostName) continue;
      } else if (cutBefore(units, candidate.start)) {
        // "ps://…" or "ww.…" read from what a window left in sight: the scheme itself is cut.
        continue;
      }
      if (kPatterns[p].form != Form::email) {
        // What follows where the address ended is looked at again: a row may hold another.
        const int32_t address = whereAddressEnds(units, candidate.start, candidate.end);
        from = std::max(address, candidate.start + 1);
        candidate.end = trimLinkEnd(units, candidate.start, address);
      }
      // A scheme alone ("https://") is no link.
      if (kPatterns[p].form == Form::absolute) {
        const int32_t separator = units.indexOf(u':', candidate.start);
        int32_t rest = separator + 1;
        while (rest < candidate.end && units.charAt(rest) == u'/') ++rest;
        if (rest >= candidate.end) continue;
      }
      if (candidate.end > candidate.start) candidates.push_back(candidate);
    }
  }
  // Earliest first, the longer of two at one place; a match inside an earlier one is dropped.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  int32_t covered = 0;
  for (const Candidate& candidate : candidates) {
    if (candidate.start < covered) continue;
    covered = candidate.end;
    std::string written = text.utf8(candidate.start, candidate.end);
    std::string url;
    switch (candidate.form) {
      case Form::absolute: url = written; break;
      case Form::email: url = "mailto:" + written; break;
      case Form::www:
      case Form::host: url = "http://" + written; break;
    }
    links.push_back({EntityKind::link, std::move(url), candidate.start, candidate.end - candidate.start});
  }
  return links;
}

}  // namespace orlume
