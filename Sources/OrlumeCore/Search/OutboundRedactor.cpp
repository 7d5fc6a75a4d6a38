#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Common/CutWordMark.hpp"
#include "OrlumeCore/Search/WordNetLexicon.hpp"

namespace orlume {

namespace {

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
// The issued lengths are those of today's keys; a family that issues longer keys too is still
// caught whole, and what follows a long key that a line end cut is looked for as well.
constexpr size_t kKeyFamilies = 11;
constexpr size_t kPrivateKeyMarker = 15;
constexpr size_t kLabelledSecrets = 16;
// A value that runs to where its column ends: words apart by single spaces, up to a tab, the cut
// mark, a wider gap or the line's end; or, quoted, to the closing quote.
constexpr std::string_view kColumnValue =
    "(?:\"[^\"\\r\\n]*\"?|'[^'\\r\\n]*'?|[^\\s\\u2060]+(?:[ ][^\\s\\u2060]+)*)";
// One argument of a command line: quoted to its closing quote, or a run without blanks; an
// option ("-…") is none.
constexpr std::string_view kArgument = "(?:\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|(?![-$])[^\\s\"'\\u2060]+)";
// What stands between a label's "is" or ":" and its value: blanks, or a line end the screen
// wrapped there.
constexpr std::string_view kSeparatorGap = "(?:[ \\t]*\\r?\\n[ \\t]*|[ \\t]+)";
// The rest of a command line before an argument: no pipe, list or line end between.
constexpr std::string_view kSameCommand = "[^\\r\\n|;&]*?[ \\t]";
constexpr std::array<CredentialPattern, 25> kCredentialPatterns{{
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
    // the password of a URL's user ("scheme://user:password@host"), up to the last "@" before
    // the host, or to its column's end when the screen cut the URL there (a port is no password);
    // the user name and the host stay
    {"[A-Za-z][A-Za-z0-9+.-]*://[^\\s/?#@:]*:((?:[^\\s/?#]+(?=@))|"
     "(?:[^\\s/?#@\\u2060]*[A-Za-z][^\\s/?#@\\u2060]*(?=[\\t\\u2060]|[ ]{2}|\\r?\\n|$)))",
     {}, {}, 1, u"://"},
    // an authorization header inside a quoted argument ("-H 'Authorization: Bearer …'"): its
    // credentials end at the quote that closes the argument, and what follows it (the URL) stays
    {"(?i)(['\"])(?:proxy-)?authori[sz]ation[ \\t]*:[ \\t]*((?:(?!\\1)[^\\r\\n\\u2060])*)", {}, {}, 2, u"authori"},
    // an authorization header's credentials, whatever their scheme and shape
    {"(?i)(?<![A-Za-z])(?:proxy-)?authori[sz]ation[\"']?[ \\t]*[:=][ \\t]*({value})", {}, {}, 1, u"authori"},
    // a bearer token standing alone: any run of token characters that holds a digit
    {"(?<![A-Za-z])(?i:bearer)[ \\t]+((?=[A-Za-z0-9._~+/-]*[0-9])[A-Za-z0-9._~+/-]{8,}=*)", {}, {}, 1, u"bearer"},
    // PEM private-key blocks (the lines after it: see below), their dashes as recognition reads
    // them too ("Neeee- BEGIN", "\u2014---BEGIN"): what is glued before "BEGIN" goes with it
    {"(?:[^\\s\\u2060]{0,12}[ \\t]?)?BEGIN[ \\t]+(?:[A-Z0-9]+[ \\t]+)*PRIVATE[ \\t]+KEY(?:[ \\t]?[^\\s\\u2060]{1,12})?", {}, {}, 0,
     u"private"},
    // labelled secrets: the label (which may stand inside a longer name, but for the short ones
    // that are parts of common words), then the value to its column's end or closing quote; a
    // label at a line's end takes the next line's value
    {"(?i)(?:password|passwd|secret|token|api[ _-]?key|(?<![A-Za-z])(?:passphrase|passcode|pass|pwd|pw|psk|access[ _-]?key))"
     "[\"']?\\]?[ \\t]*[:=][ \\t]*(?:\\r?\\n[ \\t]*)?({value})",
     {}, {}, 0, u"pass|pw|secret|token|key|psk", Value::firstWordOrWords, 1},
    // a password given to a command-line tool: an option that names it ("--password X",
    // "--passphrase=X", "--token X", "--db-password X"; "--password-stdin" names none)
    {"(?i)(?<![A-Za-z0-9-])--(?:[a-z0-9]+-)*(?:password|passwd|passphrase|pass|token|secret|api-?key)"
     "(?:[ \\t]*=[ \\t]*|[ \\t]+)({argument})",
     {}, {}, 1, u"--"},
    // a login file's password ("machine host login user password X"), whatever it is
    {"(?i)(?<![A-Za-z])(?:login|machine)[ \\t]+[^\\s\\u2060]+\\s+password[ \\t]+([^\\s\\u2060]+)", {}, {}, 1,
     u"password"},
    // an environment variable set for the command after it, named as a secret
    // ("PGPASSWORD='…' psql", "DEPLOY_TOKEN=… cmd", "AWS_SECRET_ACCESS_KEY=…")
    {"(?<![A-Za-z0-9_$])[A-Z][A-Z0-9_]*(?:PASSWORD|PASSWD|PASSPHRASE|_PASS|_PW|_PWD|TOKEN|SECRET|_KEY|APIKEY|_AUTH)"
     "=({argument})",
     {}, {}, 1, u"pass|pw|token|secret|key|auth"},
    // a label in prose or in a chat line, then its value after "is", "was", ":", "=" or a blank
    // ("the guest wifi password is heronfield42", "pw Saffron-Otter-772", "my pin is 4821")
    {"(?i)(?<![A-Za-z0-9])(?:password|passwd|passcode|passphrase|pwd?|pin(?:[ \\t]?code)?|secret|token|api[ _-]?key|"
     "access[ _-]?key)s?(?:[ \\t]+(?:is|was)(?:[ \\t]+(?:now|still))?[ \\t]*:?{break}|[ \\t]*[:=]{break}?|[ \\t]+)"
     "(\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|[^\\s\"'\\u2060]+)",
     {}, {}, 1, u"pass|pw|pin|secret|token|key", Value::unlikeAWord, 1},
    // a value between markup tags named as a secret ("<Password>…</Password>", "<db_secret>…")
    {"(?i)<([A-Za-z0-9_:.-]*(?:password|passwd|passphrase|passwort|secret|token|api[_-]?key|psk|pwd))[ \\t]*>"
     "[ \\t]*([^<\\r\\n\\u2060]+?)[ \\t]*</\\1[ \\t]*>",
     {}, {}, 2, u"</"},
    // a line of a colon-separated login file, "host:port:database:user:password" (a port or "*"
    // second; a host of digits alone is a time of day), a word of its own
    {"(?<![^\\s])(?=[^\\s:]*[A-Za-z*])[A-Za-z0-9._*-]++:(?:[0-9]{1,5}|\\*):[^\\s:]++:[^\\s:]++:([^\\s\\u2060]+)",
     {}, {}, 1, u":"},
    // a password given as what one signs in with ("use X to log in"): one with a digit
    {"(?i)(?<![A-Za-z])(?:use|enter|type)[ \\t]+(\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|[^\\s\"'\\u2060]+)[ \\t]+to[ \\t]+"
     "(?:log[ \\t-]?in|sign[ \\t-]?in|login|unlock|connect)\\b",
     {}, {}, 1, u"log|sign|unlock|connect", Value::unlikeAWord, 1},
    // long base64 runs, their padding counted
    {"[A-Za-z0-9+/]{40,}={0,2}|[A-Za-z0-9+/]{39}=|[A-Za-z0-9+/]{38}=="},
}};

// The password options of common tools, one row a tool (or a family of tools that share the
// option): where the password stands after the tool's name on the same command line. Each row is
// compiled into one more pattern, run where the tools' patterns stand in the list above.
struct ToolOption {
  std::string_view tools;   // the names, as a regular expression's alternatives
  std::string_view before;  // what stands between the name's command and the password
  std::string_view value;   // the password itself
  std::string_view after = {};  // what must follow it, when the form says so
  std::u16string_view anchor = {};
};

// A glued value: the rest of the word.
constexpr std::string_view kGlued = "[^\\s\\u2060]+";
// A password after "user:" or "user%", to the argument's end.
constexpr std::string_view kAfterUser = "[^\\s'\"\\u2060]+";

constexpr ToolOption kToolOptions[] = {
    // "mysql -u root -pX" ("-P" is the port)
    {"(?i:mysql[a-z]*|mariadb[a-z-]*)", "{command}-p", kGlued, {}, u"-p"},
    {"sshpass", "{command}-p[ \\t]*", "{argument}", {}, u"sshpass"},
    {"redis-cli", "{command}-a[ \\t]+", "{argument}", {}, u"redis-cli"},
    // "docker login -p X" and the other registry clients
    {"docker|podman|nerdctl|buildah|skopeo|helm(?:[ \\t]+registry)?", "[ \\t]+login{command}-p[ \\t]+", "{argument}", {},
     u"login"},
    // "curl -u deploy:X"
    {"(?i:curl|wget|http|https)", "{command}(?:-u|--user)[ \\t=]*['\"]?[^\\s:'\"]*:", kAfterUser, {}, u"-u"},
    // "smbclient //nas/share -U ada%X"
    {"smbclient|rpcclient|smbget|smbcacls", "{command}(?:-U|--user(?:name)?)[ \\t=]*['\"]?[^\\s%'\"]*%", kAfterUser, {},
     u"%"},
    {"zip|unzip|zipcloak", "{command}-P[ \\t]*", "{argument}", {}, u"-p"},
    {"ssh-keygen", "{command}-N[ \\t]*", "{argument}", {}, u"-n"},
    // "openssl enc -k X", "-pass pass:X" ("-pass file:…" and "env:…" name no password)
    {"openssl", "{command}(?:-k[ \\t]+|-pass(?:in|out)?[ \\t]+['\"]?pass:)", "{argument}", {}, u"openssl"},
    {"mongosh|mongo|mongodump|mongorestore|mongoexport|mongoimport", "{command}-p[ \\t]+", "{argument}", {}, u"mongo"},
    // "htpasswd -b file user X" (and "-c", "-B" beside "-b")
    {"htpasswd", "(?=[^\\r\\n|;&]*[ \\t]-[A-Za-z]*b)(?:[ \\t]+-[A-Za-z]+)*[ \\t]+{argument}[ \\t]+{argument}[ \\t]+",
     "{argument}", {}, u"htpasswd"},
    {"wpa_passphrase", "[ \\t]+{argument}[ \\t]+", "{argument}", {}, u"wpa_passphrase"},
    // "echo 'user:X' | chpasswd": the password stands before the tool
    {"echo|printf", "[ \\t]+['\"]?[^\\s:'\"]+:", kAfterUser, "(?=['\"]?[ \\t]*\\|[ \\t]*(?:sudo[ \\t]+)?chpasswd)", u"chpasswd"},
};

struct CompiledPattern {
  std::unique_ptr<icu::RegexPattern> regex;
  KeyBody body;
  const CredentialPattern* entry = nullptr;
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
  replaceEvery(source, "{value}", kColumnValue);
  replaceEvery(source, "{argument}", kArgument);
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

// Where the tools' rows run among the patterns: after the options that name a password.
constexpr size_t kToolOptionsAt = 18;

// The patterns in the order they run: the fixed list, with the tools' rows at their place.
const std::vector<const CredentialPattern*>& patternOrder() {
  static const std::vector<const CredentialPattern*> order = [] {
    static std::vector<std::string> sources;
    static std::vector<CredentialPattern> tools;
    sources.reserve(std::size(kToolOptions));
    tools.reserve(std::size(kToolOptions));
    for (const ToolOption& tool : kToolOptions) {
      sources.push_back("\\b(?:" + std::string(tool.tools) + ")\\b" + std::string(tool.before) + "(" +
                        std::string(tool.value) + ")" + std::string(tool.after));
      tools.push_back({sources.back(), {}, {}, 1, tool.anchor});
    }
    std::vector<const CredentialPattern*> all;
    for (size_t i = 0; i < kCredentialPatterns.size(); ++i) {
      if (i == kToolOptionsAt) {
        for (const CredentialPattern& tool : tools) all.push_back(&tool);
      }
      all.push_back(&kCredentialPatterns[i]);
    }
    return all;
  }();
  return order;
}

const PatternList& credentialPatterns() {
  static const PatternList patterns = [] {
    PatternList compiled;
    for (const CredentialPattern* ordered : patternOrder()) {
      const CredentialPattern& entry = *ordered;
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
        body.capitalsOnly = bodyClass.find("a-z") == std::string_view::npos;
        body.dots = bodyClass.find('.') != std::string_view::npos;
      }
      compiled.push_back({std::move(pattern), body, &entry});
    }
    return compiled;
  }();
  return patterns;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isAlnum(char16_t c) { return isDigit(c) || isUpper(c) || isLower(c); }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Where the screen parted what stands on it, as stored text shows it: a line's end, the tab put
// at a column break, the mark beside a word a window's edge cut, or a gap of two blanks or more.
// Every rule that asks where a column or a word ends asks these.
bool isHardSeparator(char16_t c) { return c == u'\n' || c == u'\t' || c == kCutWordMark; }

// Whether a column ends at `end`: what follows is a separator, or the text's end.
bool endsItsColumn(const icu::UnicodeString& text, int32_t end) {
  int32_t blanks = 0;
  for (int32_t i = end; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (isHardSeparator(c)) return true;
    if (!isBlank(c)) return blanks >= 2;
    ++blanks;
  }
  return true;
}

// Whether a column starts at `start`: what stands before it is a separator, or the text's start.
bool startsItsColumn(const icu::UnicodeString& text, int32_t start) {
  int32_t blanks = 0;
  for (int32_t i = start - 1; i >= 0; --i) {
    const char16_t c = text.charAt(i);
    if (isHardSeparator(c)) return true;
    if (!isBlank(c)) return blanks >= 2;
    ++blanks;
  }
  return true;
}

// Random key material almost always holds a digit or a capital past its first letter; a word of
// prose (lower case, or capitalised) does not.
bool looksLikeKeyMaterial(const icu::UnicodeString& text, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c)) return true;
    if (i > start && isUpper(c)) return true;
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
    if (isDigit(c)) return true;
    if (i > start && isUpper(c)) innerCapital = true;
  }
  return innerCapital && end - start >= kFragmentWithoutDigit;
}

bool isBodyCharacter(char16_t c, const KeyBody& body) {
  return isDigit(c) || isUpper(c) || (!body.capitalsOnly && isLower(c)) || (body.hyphens && c == u'-') ||
         (body.underscores && c == u'_') || (body.dots && c == u'.');
}

// A character that may stand inside a token of key material of any family.
bool isTokenCharacter(char16_t c) { return isAlnum(c) || c == u'-' || c == u'_'; }

struct Range {
  int32_t start = -1;
  int32_t end = -1;
};

bool isRandom(const icu::UnicodeString& text, Range run);
bool isShownCommit(const icu::UnicodeString& text, Range run);

// The text in UTF-16 as the patterns see it, and for each of its code units the bytes of the
// original text it stands for, so that every replacement is known as a stretch of the original.
class Tracked {
 public:
  explicit Tracked(std::string_view original) {
    text_ = icu::UnicodeString(static_cast<int32_t>(original.size()), 0, 0);
    from_.reserve(original.size());
    to_.reserve(original.size());
    marked_.reserve(original.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(original.data());
    const auto length = static_cast<int32_t>(original.size());
    for (int32_t i = 0; i < length;) {
      const int32_t begin = i;
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      if (c < 0) c = 0xFFFD;
      const int32_t before = text_.length();
      text_.append(c);
      for (int32_t unit = before; unit < text_.length(); ++unit) {
        from_.push_back(static_cast<size_t>(begin));
        to_.push_back(static_cast<size_t>(i));
        marked_.push_back(0);
      }
    }
  }

  const icu::UnicodeString& text() const { return text_; }
  bool marked(int32_t unit) const { return marked_[static_cast<size_t>(unit)] != 0; }
  std::vector<OutboundRedactor::Span>& spans() { return spans_; }

  // The code unit that starts at byte `at` of the original, or the text's length past its end.
  int32_t unitAt(size_t at) const {
    return static_cast<int32_t>(std::lower_bound(from_.begin(), from_.end(), at) - from_.begin());
  }

  // Each range (ascending, apart, not empty) replaced by the marker.
  void replace(const std::vector<Range>& ranges, std::string_view marker) {
    if (ranges.empty()) return;
    const icu::UnicodeString markerText =
        icu::UnicodeString::fromUTF8(icu::StringPiece(marker.data(), static_cast<int32_t>(marker.size())));
    icu::UnicodeString text;
    std::vector<size_t> from, to;
    std::vector<uint8_t> marked;
    int32_t copied = 0;
    const auto copy = [&](int32_t upTo) {
      text.append(text_, copied, upTo - copied);
      from.insert(from.end(), from_.begin() + copied, from_.begin() + upTo);
      to.insert(to.end(), to_.begin() + copied, to_.begin() + upTo);
      marked.insert(marked.end(), marked_.begin() + copied, marked_.begin() + upTo);
    };
    for (const Range& range : ranges) {
      copy(range.start);
      const size_t begin = from_[static_cast<size_t>(range.start)];
      const size_t end = to_[static_cast<size_t>(range.end - 1)];
      text.append(markerText);
      for (int32_t i = 0; i < markerText.length(); ++i) {
        from.push_back(begin);
        to.push_back(end);
        marked.push_back(1);
      }
      copied = range.end;
      // A marker laid earlier inside this stretch is part of it now.
      int64_t replacements = 1;
      std::erase_if(spans_, [&](const OutboundRedactor::Span& span) {
        const bool inside = span.begin >= begin && span.end <= end;
        if (inside) replacements += span.replacements;
        return inside;
      });
      spans_.push_back({begin, end, marker, replacements});
    }
    copy(text_.length());
    std::sort(spans_.begin(), spans_.end(),
              [](const OutboundRedactor::Span& a, const OutboundRedactor::Span& b) { return a.begin < b.begin; });
    text_ = std::move(text);
    from_ = std::move(from);
    to_ = std::move(to);
    marked_ = std::move(marked);
  }

 private:
  icu::UnicodeString text_;
  std::vector<size_t> from_, to_;
  std::vector<uint8_t> marked_;
  std::vector<OutboundRedactor::Span> spans_;
};

// One line of the text: [start, end), without its line break.
Range lineOf(const icu::UnicodeString& text, int32_t at) {
  const int32_t start = at > 0 ? text.lastIndexOf(u'\n', 0, at) + 1 : 0;
  int32_t end = text.indexOf(u'\n', at);
  if (end < 0) end = text.length();
  return {start, end};
}

// The line `offset` lines after (or before, when negative) `line`; start -1 when there is none.
Range lineBeside(const icu::UnicodeString& text, Range line, int offset) {
  for (; offset > 0; --offset) {
    if (line.end >= text.length()) return {};
    line = lineOf(text, line.end + 1);
  }
  for (; offset < 0; ++offset) {
    if (line.start == 0) return {};
    line = lineOf(text, line.start - 1);
  }
  return line;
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

struct KeyMatch {
  int32_t end = -1;      // -1: no key here
  int32_t missing = 0;   // characters the body lacks to be as long as the family issues keys
  bool mayGoOn = false;  // the key may run on in the lines that follow
};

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

// Sorted, with overlapping stretches joined.
std::vector<Range> joined(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.start < b.start; });
  std::vector<Range> result;
  for (const Range& range : ranges) {
    if (!result.empty() && range.start < result.back().end) {
      result.back().end = std::max(result.back().end, range.end);
    } else {
      result.push_back(range);
    }
  }
  return result;
}

// A value that runs to its column's end stops after a marker it reaches: what a rule before took
// is the value ("api_key=«redacted»"), and the words after it (of a line made one by a summary's
// layout) are not.
Range upToAMarker(const Tracked& tracked, Range range) {
  for (int32_t i = range.start; i < range.end; ++i) {
    if (!tracked.marked(i)) continue;
    while (i < range.end && tracked.marked(i)) ++i;
    return {range.start, i};
  }
  return range;
}

bool whollyMarked(const Tracked& tracked, Range range) {
  for (int32_t i = range.start; i < range.end; ++i) {
    if (!tracked.marked(i)) return false;
  }
  return true;
}

// Whether a word is a plain word of prose: letters only (of any script), lower case or
// capitalised.
bool isPlainWord(const icu::UnicodeString& text, Range word) {
  if (word.end <= word.start) return false;
  for (int32_t i = word.start; i < word.end; ++i) {
    const char16_t c = text.charAt(i);
    if (!u_isalpha(c) || (i > word.start && u_isupper(c))) return false;
  }
  return true;
}

// Where a labelled value ends: a quoted one at its closing quote, one of plain words at its
// column's end (as matched), any other at the end of its first word.
int32_t endOfFirstWordOrWords(const icu::UnicodeString& text, Range value) {
  if (value.end <= value.start || text.charAt(value.start) == u'"' || text.charAt(value.start) == u'\'') {
    return value.end;
  }
  int32_t firstEnd = value.start;
  while (firstEnd < value.end && !isBlank(text.charAt(firstEnd))) ++firstEnd;
  return isPlainWord(text, {value.start, firstEnd}) ? value.end : firstEnd;
}

// Words of English that no dictionary of content words holds: a label followed by one of them
// ("pin the tab", "the password is not …") is prose.
constexpr std::string_view kFunctionWords[] = {
    "about", "above", "across", "after", "again", "against", "also", "although", "among", "another", "because",
    "been", "before", "being", "below", "between", "both", "cannot", "could", "does", "doing", "done", "down",
    "during", "each", "either", "every", "from", "have", "having", "here", "into", "itself", "just", "many",
    "might", "mine", "more", "most", "much", "must", "myself", "never", "none", "only", "onto", "other", "ours",
    "over", "should", "since", "some", "such", "than", "that", "their", "them", "then", "there", "these", "they",
    "this", "those", "toward", "towards", "were", "what", "whilst", "amongst", "unto", "upon", "versus", "when",
    "where", "which", "while", "whom", "whose", "will", "with", "within", "without", "would", "your", "yours",
    "yourself", "until", "unless", "very", "through"};

// The English dictionary the product ships (WordNet), read once for the process when first
// needed (the same tables the embedding engine reads); nothing when it is not installed.
const WordNetLexicon* englishDictionary() {
  static const std::shared_ptr<const WordNetLexicon> lexicon = []() -> std::shared_ptr<const WordNetLexicon> {
    const std::filesystem::path directory = WordNetLexicon::defaultDirectory();
    if (!WordNetLexicon::isPresent(directory)) return nullptr;
    try {
      return WordNetLexicon::shared(directory);
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return lexicon.get();
}

// Whether a run of letters (hyphenated parts each) reads as English: a function word, or a
// word the dictionary knows in any of its inflections. Without the dictionary, whatever is not
// random reads as a word, so that prose stays.
bool readsAsEnglish(const icu::UnicodeString& text, Range letters) {
  const WordNetLexicon* dictionary = englishDictionary();
  for (int32_t start = letters.start; start < letters.end;) {
    int32_t end = start;
    while (end < letters.end && text.charAt(end) != u'-') ++end;
    if (end > start) {
      if (!dictionary) {
        if (isRandom(text, {start, end})) return false;
      } else {
        std::string word;
        icu::UnicodeString part = text.tempSubStringBetween(start, end);
        part.toLower().toUTF8String(word);
        const bool function = std::find(std::begin(kFunctionWords), std::end(kFunctionWords), word) !=
                              std::end(kFunctionWords);
        if (!function && dictionary->baseForms(word).empty()) return false;
      }
    }
    start = end + 1;
  }
  return true;
}

// Whether a number reads as an ordinal or a decade ("17th-century", "1990s", "2nd").
bool isOrdinal(const icu::UnicodeString& text, Range value) {
  int32_t i = value.start;
  while (i < value.end && isDigit(text.charAt(i))) ++i;
  if (i == value.start) return false;
  int32_t suffix = i;
  while (suffix < value.end && isLower(text.charAt(suffix))) ++suffix;
  const icu::UnicodeString letters = text.tempSubStringBetween(i, suffix);
  const bool ordinal = letters == u"st" || letters == u"nd" || letters == u"rd" || letters == u"th" || letters == u"s";
  return ordinal && (suffix == value.end || text.charAt(suffix) == u'-');
}

// Whether the label before the value at `start` says that a value follows: ":", "=", or "is",
// "was" (and "now", "still" after them), rather than a bare blank.
bool saysItsValue(const icu::UnicodeString& text, int32_t start) {
  int32_t i = start;
  while (i > 0 && (isBlank(text.charAt(i - 1)) || text.charAt(i - 1) == u'\n')) --i;
  if (i == 0) return false;
  if (text.charAt(i - 1) == u':' || text.charAt(i - 1) == u'=') return true;
  int32_t wordStart = i;
  while (wordStart > 0 && u_isalpha(text.charAt(wordStart - 1))) --wordStart;
  icu::UnicodeString word = text.tempSubStringBetween(wordStart, i);
  word.foldCase();
  return word == u"is" || word == u"was" || word == u"now" || word == u"still";
}

// A value after a label in prose, shorter than this, is no password that can be told apart
// ("pin 2", "token is ok").
constexpr int32_t kLeastPassword = 4;

// The secret a prose label's value holds, without the sentence's punctuation around it, or
// nothing when the value reads as a word of the sentence. After "is", "was", ":" or "=", a value
// as typed (quoted), one with a digit, a symbol or a capital past its first letter glued to it
// ("heronfield42", "Saffron-Otter-772", "Brambleworth!62"), and one of letters that is no English
// word ("the password is wrong" stays); after a bare blank only one that holds a digit
// ("password Tern5Harbor8Quay"): a name, a rare word or an identifier there is prose ("a secret
// KeyObject", "pin macOS").
std::optional<Range> unlikeAWord(const icu::UnicodeString& text, Range value) {
  const bool said = saysItsValue(text, value.start);
  const auto holdsDigit = [&](Range r) {
    for (int32_t i = r.start; i < r.end; ++i) {
      if (isDigit(text.charAt(i))) return true;
    }
    return false;
  };
  const char16_t first = text.charAt(value.start);
  if (first == u'"' || first == u'\'') {
    const Range inside{value.start + 1, value.end - 1};
    if (inside.end <= inside.start) return std::nullopt;
    return said || (holdsDigit(inside) && !isOrdinal(text, inside)) ? std::optional<Range>(value) : std::nullopt;
  }
  static constexpr std::u16string_view kClosing = u".,;:!?)]}>`";
  static constexpr std::u16string_view kOpening = u"([{<`";
  while (value.end > value.start && kClosing.find(text.charAt(value.end - 1)) != std::u16string_view::npos) {
    --value.end;
  }
  while (value.start < value.end && kOpening.find(text.charAt(value.start)) != std::u16string_view::npos) {
    ++value.start;
  }
  if (value.end - value.start < kLeastPassword || isOrdinal(text, value)) return std::nullopt;
  if (!said) return holdsDigit(value) ? std::optional<Range>(value) : std::nullopt;
  bool letter = false, other = false, apostrophe = false;
  for (int32_t i = value.start; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) letter = true;
    else if (c == u'\'' || c == u'\u2019') apostrophe = true;
    else if (c != u'-') other = true;  // a digit or a symbol
  }
  if (other) return value;
  if (!letter || apostrophe) return std::nullopt;  // "don't", "user's" are prose
  if (looksLikeKeyMaterial(text, value.start, value.end)) return value;
  return readsAsEnglish(text, value) ? std::nullopt : std::optional<Range>(value);
}

// The most digits of a plain number after a label that is a count or a setting, not a secret.
constexpr int32_t kCountDigits = 5;

// Whether a value is a plain number of up to `kCountDigits` digits, quoted or not, with the
// sentence's punctuation after it.
bool isCount(const icu::UnicodeString& text, Range value) {
  for (int32_t i = value.start; i < value.end; ++i) {
    if (isBlank(text.charAt(i)) || text.charAt(i) == u'\n') {
      value.end = i;
      break;
    }
  }
  int32_t start = value.start, end = value.end;
  while (end > start && !isDigit(text.charAt(end - 1))) --end;
  while (start < end && (text.charAt(start) == u'"' || text.charAt(start) == u'\'')) ++start;
  if (end <= start || end - start > kCountDigits) return false;
  for (int32_t i = start; i < end; ++i) {
    if (!isDigit(text.charAt(i))) return false;
  }
  for (int32_t i = end; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (c != u'"' && c != u'\'' && c != u'.' && c != u',' && c != u';' && c != u')') return false;
  }
  return true;
}

// Whether the label a match starts with names a password or a PIN (whose value may be a plain
// number), rather than a token, a secret or a key.
bool namesAPassword(const icu::UnicodeString& text, int32_t start) {
  icu::UnicodeString head = text.tempSubStringBetween(start, std::min(start + 4, text.length()));
  head.foldCase();
  return head.startsWith(u"pass") || head.startsWith(u"pw") || head.startsWith(u"pin");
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
      replaced = upToAMarker(tracked, replaced);
      if (pattern.entry->value == Value::firstWordOrWords && value.start >= 0 && replaced.end >= value.end) {
        replaced.end = endOfFirstWordOrWords(text, value);
      }
      if (replaced.end > replaced.start && !whollyMarked(tracked, replaced)) ranges.push_back(replaced);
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

// How random a run of characters is, the way secret scanners judge it: the spread of its
// characters (their entropy, in bits per character) and how much of it is left once the pieces
// that read as words are set aside: lower-case syllables with a vowel (capitalised or not) and
// runs of four digits or more (years, numbers). Random material spreads its characters and has
// next to nothing that reads; codes and names made of words, years and quarters
// ("report2024Q3final", "MonthlyCloseService", "configuration2024") read almost whole. A code of
// digits with a few capitals among them (a parcel's tracking code) is a number, not a key.
constexpr double kRandomBits = 3.0;            // entropy a random run of 8 or more reaches
constexpr double kRandomUnreadShare = 0.34;    // the share of a random run no word piece covers
constexpr int32_t kWordSyllable = 3;
constexpr int32_t kRandomLeast = 8;  // shorter runs say too little to be told from words
constexpr int32_t kNumberRun = 4;

bool isVowel(char16_t c) {
  c = isUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y';
}

// Words keep their consonants in short runs ("strengths", "nightshift" are at the edge), and
// words glued together have a vowel every few letters; a long run of random letters holds a
// vowel or two as well, but between long runs of consonants ("zoxckgfmfzmcywdtxhjub").
constexpr int32_t kWordConsonants = 5;
// A run this long with this many groups of fewer than four digits between letters or digits is
// random however its letters read ("qkpimyjun78yhou1yov1u8snoqjeuk5a"); names and versions
// hold one or two ("utf8mb4", "v1beta2").
constexpr int32_t kScatteredRun = 16;
constexpr int32_t kScatteredGroups = 3;
constexpr int32_t kLettersPerVowel = 7;
constexpr int32_t kLongestWord = 10;  // longer runs of letters are words glued together

bool readsAsSyllables(int32_t letters, int32_t vowels, int32_t longestConsonants) {
  return letters >= kWordSyllable && vowels > 0 && longestConsonants <= kWordConsonants &&
         (letters <= kLongestWord || vowels * kLettersPerVowel >= letters);
}

bool isRandom(const icu::UnicodeString& text, Range run) {
  std::array<int32_t, 128> counts{};
  int32_t characters = 0, digits = 0, capitals = 0, lowers = 0, read = 0, scattered = 0;
  for (int32_t i = run.start; i < run.end;) {
    const char16_t c = text.charAt(i);
    if (c == u'+' || c == u'/') {
      // Symbols of the base64 alphabet count among its characters, as random as the others.
      ++counts[c];
      ++characters;
      ++i;
      continue;
    }
    if (!isAlnum(c)) {
      ++i;
      continue;
    }
    // The piece of one kind that starts here: a syllable ("Close", "report") or a digit run.
    int32_t j = i;
    if (isDigit(c)) {
      while (j < run.end && isDigit(text.charAt(j))) ++j;
      if (j - i >= kNumberRun) read += j - i;
      else if (i > run.start && j < run.end && isAlnum(text.charAt(i - 1)) && isAlnum(text.charAt(j))) ++scattered;
    } else {
      const int32_t lowerStart = isUpper(c) ? i + 1 : i;
      j = lowerStart;
      int32_t vowels = 0, consonants = 0, longestConsonants = 0;
      for (; j < run.end && isLower(text.charAt(j)); ++j) {
        if (isVowel(text.charAt(j))) {
          ++vowels;
          consonants = 0;
        } else {
          longestConsonants = std::max(longestConsonants, ++consonants);
        }
      }
      if (j == lowerStart) j = i + 1;  // a capital on its own
      else if (readsAsSyllables(j - lowerStart, vowels, longestConsonants)) read += j - i;
    }
    for (; i < j; ++i) {
      const char16_t k = text.charAt(i);
      ++counts[k];
      ++characters;
      digits += isDigit(k);
      capitals += isUpper(k);
      lowers += isLower(k);
    }
  }
  if (characters < kRandomLeast) return false;
  if (lowers == 0 && capitals > 0 && capitals * 4 < characters) return false;
  double bits = 0;
  for (const int32_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / characters;
    bits -= share * std::log2(share);
  }
  const double reachable = std::min(kRandomBits, 0.75 * std::log2(static_cast<double>(characters)));
  // Digits strewn among the letters in short groups are drawn, not written: whatever reads as
  // syllables between them is chance.
  if (characters >= kScatteredRun && scattered >= kScatteredGroups) return bits >= reachable;
  return bits >= reachable && static_cast<double>(characters - read) >= kRandomUnreadShare * characters;
}

// A token is taken for key material by its shape alone when one of its parts (between hyphens
// and underscores) is this long and random. Words, dates, amounts, versions, paths, codes and
// short identifiers have no such part; hashes and long random identifiers do, and go with the
// keys.
constexpr int32_t kShapedPart = 16;

bool isShapedPart(const icu::UnicodeString& text, Range part) {
  if (part.end - part.start < kShapedPart) return false;
  bool digitsOnly = true;
  for (int32_t i = part.start; i < part.end && digitsOnly; ++i) digitsOnly = isDigit(text.charAt(i));
  return !digitsOnly && isRandom(text, part);
}

// A run of key material joined to a shaped token by a dot ("header.payload.signature").
constexpr int32_t kDottedPart = 8;

std::vector<Range> shapedTokens(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> tokens;
  for (int32_t i = 0; i < text.length();) {
    if (!isTokenCharacter(text.charAt(i)) || tracked.marked(i)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    bool shaped = false;
    for (int32_t partStart = i;; ++i) {
      const bool ends = i >= text.length() || !isTokenCharacter(text.charAt(i)) || tracked.marked(i);
      if (ends || text.charAt(i) == u'-' || text.charAt(i) == u'_') {
        shaped = shaped || isShapedPart(text, {partStart, i});
        partStart = i + 1;
      }
      if (ends) break;
    }
    if (shaped && !isShownCommit(text, {start, i})) {
      Range token{start, i};
      // Dotted neighbours that are key material go with it.
      for (int32_t j = token.start - 1; j > 0 && text.charAt(j) == u'.';) {
        int32_t k = j;
        while (k > 0 && isTokenCharacter(text.charAt(k - 1)) && !tracked.marked(k - 1)) --k;
        if (j - k < kDottedPart || !looksLikeKeyMaterial(text, k, j)) break;
        token.start = k;
        j = k - 1;
      }
      while (token.end + 1 < text.length() && text.charAt(token.end) == u'.') {
        int32_t k = token.end + 1;
        while (k < text.length() && isTokenCharacter(text.charAt(k)) && !tracked.marked(k)) ++k;
        if (k - token.end - 1 < kDottedPart || !looksLikeKeyMaterial(text, token.end + 1, k)) break;
        token.end = k;
      }
      i = token.end;
      tokens.push_back(token);
    }
  }
  return tokens;
}

// A key the screen cut, at a line's end, a column's end or a window's edge, may be of a family no
// rule names: its longer piece is random enough for the shape rule, its shorter one is not. So
// beside a shaped token that meets a cut, the piece across the cut goes too when it is random
// key material of this many characters or more: the first one starting its column on the next
// lines when the token ends its column, the last one ending its column on the lines before when
// the token starts its column.
constexpr int32_t kCutPiece = 8;
constexpr int kCutReach = 3;

bool hasLetter(const icu::UnicodeString& text, Range token) {
  for (int32_t i = token.start; i < token.end; ++i) {
    if (isUpper(text.charAt(i)) || isLower(text.charAt(i))) return true;
  }
  return false;
}

// The markers laid so far, as stretches of the text being redacted.
std::vector<Range> markedRuns(const Tracked& tracked) {
  std::vector<Range> runs;
  for (int32_t i = 0; i < tracked.text().length(); ++i) {
    if (!tracked.marked(i)) continue;
    if (!runs.empty() && runs.back().end == i) ++runs.back().end;
    else runs.push_back({i, i + 1});
  }
  return runs;
}

// The runs of a line that may be pieces of key material: letters, digits and the characters of
// base64 and key bodies ("+", "/", "=", "-", "_"); markers laid before are none.
std::vector<Range> materialRuns(const Tracked& tracked, Range line) {
  const icu::UnicodeString& text = tracked.text();
  const auto inRun = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  std::vector<Range> runs;
  for (int32_t i = line.start; i < line.end;) {
    if (!inRun(i)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    while (i < line.end && inRun(i)) ++i;
    runs.push_back({start, i});
  }
  return runs;
}

// A base64 run's padding ends it: its last piece is key material, however little of it there is
// to measure.
bool isPiece(const icu::UnicodeString& text, Range run) {
  if (run.end - run.start < kCutPiece || !hasLetter(text, run)) return false;
  // An "=" with more after it sets a name ("DB_NAME=orders", the next line of a settings file):
  // base64 has it only at its end.
  const int32_t equals = text.indexOf(u'=', run.start, run.end - run.start);
  if (equals >= 0) {
    for (int32_t i = equals; i < run.end; ++i) {
      if (text.charAt(i) != u'=') return false;
    }
  }
  return text.charAt(run.end - 1) == u'=' || isRandom(text, run);
}

// The first run on the lines `offsets` away from `line` that starts its column and is a piece.
template <class Offsets>
Range firstPieceStartingAColumn(const Tracked& tracked, Range line, Offsets offsets) {
  for (const int offset : offsets) {
    const Range other = lineBeside(tracked.text(), line, offset);
    if (other.start < 0) break;
    for (const Range& t : materialRuns(tracked, other)) {
      if (startsItsColumn(tracked.text(), t.start) && isPiece(tracked.text(), t)) return t;
    }
  }
  return {};
}

std::vector<Range> piecesAcrossCuts(const Tracked& tracked, const std::vector<Range>& taken) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> pieces;
  const auto add = [&](Range piece) {
    if (piece.start < 0 || std::any_of(pieces.begin(), pieces.end(), [&](Range p) { return p.start == piece.start; })) {
      return false;
    }
    pieces.push_back(piece);
    return true;
  };
  for (const Range& token : taken) {
    if (endsItsColumn(text, token.end)) {
      const Range line = lineOf(text, std::min(token.end, text.length()));
      // Its rest below, or (when columns were read in another order) on the line above.
      if (!add(firstPieceStartingAColumn(tracked, line, std::array{1, 2, 3}))) {
        add(firstPieceStartingAColumn(tracked, line, std::array{-1}));
      }
    }
    if (!startsItsColumn(text, token.start)) continue;
    const Range line = lineOf(text, token.start);
    Range before;
    for (int offset = -1; offset >= -kCutReach && before.start < 0; --offset) {
      const Range other = lineBeside(text, line, offset);
      if (other.start < 0) break;
      for (const Range& t : materialRuns(tracked, other)) {
        if (endsItsColumn(text, t.end) && isPiece(text, t)) before = t;
      }
    }
    add(before);
  }
  return pieces;
}

// Two pieces of key material that face each other across a line's end, a column's end or a
// window's edge, the one ending its column and the next starting one on the following line, are
// a key the screen cut when together they are as long as the shape rule asks of a whole one.
std::vector<Range> cutPairs(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> pieces;
  for (Range line = lineOf(text, 0); line.start >= 0; line = lineBeside(text, line, 1)) {
    for (const Range& head : materialRuns(tracked, line)) {
      if (!endsItsColumn(text, head.end) || !isPiece(text, head)) continue;
      Range rest = firstPieceStartingAColumn(tracked, line, std::array{1, 2, 3});
      if (rest.start < 0) rest = firstPieceStartingAColumn(tracked, line, std::array{-1});
      if (rest.start < 0 || (head.end - head.start) + (rest.end - rest.start) < kShapedPart) continue;
      pieces.push_back(head);
      pieces.push_back(rest);
    }
  }
  return pieces;
}

// A token a window's edge cut, with the cut mark glued to it: a key of a family no rule names
// leaves too little of itself there for the shape rule ("whsec_" and twelve characters), and a
// prefix says nothing that a named family's would not. So a token beside the mark goes whole when
// one of its parts (between "-", "_" and ".") is a random piece of eight characters or more.
std::vector<Range> tokensBesideCutMarks(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  const auto inToken = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'.' || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  const auto holdsPiece = [&](Range token) {
    for (int32_t start = token.start; start < token.end;) {
      int32_t end = start;
      while (end < token.end && isAlnum(text.charAt(end))) ++end;
      if (isPiece(text, {start, end})) return true;
      start = end + 1;
    }
    return false;
  };
  std::vector<Range> tokens;
  for (int32_t mark = text.indexOf(kCutWordMark); mark >= 0; mark = text.indexOf(kCutWordMark, mark + 1)) {
    Range before{mark, mark};
    while (before.start > 0 && inToken(before.start - 1)) --before.start;
    Range after{mark + 1, mark + 1};
    while (after.end < text.length() && inToken(after.end)) ++after.end;
    for (const Range& token : {before, after}) {
      if (token.end > token.start && holdsPiece(token)) tokens.push_back(token);
    }
  }
  return tokens;
}

// What stands glued to a marker, with no separator between: the ends of the same token that a
// rule took in part ("Zq+«redacted»/wX0I3"), when they hold key material. Prose glued to a marker
// ("my«redacted»") stays.
std::vector<Range> gluedFragments(const Tracked& tracked, const std::vector<Range>& markers) {
  const icu::UnicodeString& text = tracked.text();
  const auto inRun = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  const auto material = [&](Range r) {
    if (r.end <= r.start) return false;
    for (int32_t i = r.start; i < r.end; ++i) {
      const char16_t c = text.charAt(i);
      if (isDigit(c) || c == u'+' || c == u'/' || c == u'=') return true;
    }
    return looksLikeKeyMaterial(text, r.start, r.end) && r.end - r.start >= 4;
  };
  std::vector<Range> fragments;
  for (const Range& m : markers) {
    Range before{m.start, m.start};
    while (before.start > 0 && inRun(before.start - 1)) --before.start;
    Range after{m.end, m.end};
    while (after.end < text.length() && inRun(after.end)) ++after.end;
    // Taken with the marker, so that the token leaves as one.
    if (material(before)) fragments.push_back({before.start, m.end});
    if (material(after)) fragments.push_back({m.start, after.end});
  }
  return fragments;
}

// Whether a long run of base64 characters is a path: "/" parts it, and no part is random.
bool readsAsPath(const icu::UnicodeString& text, Range run) {
  if (text.indexOf(u'/', run.start, run.end - run.start) < 0) return false;
  for (int32_t start = run.start; start < run.end;) {
    int32_t end = text.indexOf(u'/', start, run.end - start);
    if (end < 0) end = run.end;
    if (isRandom(text, {start, end})) return false;
    start = end + 1;
  }
  return true;
}

// Where the first column of a line ends: its first separator, or the line's end.
int32_t firstColumnEnd(const icu::UnicodeString& text, Range line) {
  for (int32_t i = line.start; i < line.end; ++i) {
    if (isHardSeparator(text.charAt(i)) || (i + 1 < line.end && text.charAt(i) == u' ' && text.charAt(i + 1) == u' ')) {
      return i;
    }
  }
  return line.end;
}

// Whether no line within reach around `line` is wider.
bool isWidest(const icu::UnicodeString& text, Range line) {
  for (const int offset : {-3, -2, -1, 1, 2, 3}) {
    const Range other = lineBeside(text, line, offset);
    if (other.start >= 0 && other.end - other.start > line.end - line.start) return false;
  }
  return true;
}

// A labelled value that runs to its column's end may have been wrapped or cut there by the
// screen: the first column of the next line goes on it, and the one after that too when the
// first was as wide as the value's own (a terminal wraps at one width). A value at a line's end
// goes on only from the widest row around; a line of other text after such a password is the
// price of not leaving a passphrase's last words behind.
constexpr int kValueLines = 3;

// The last word of a run, as the screen would wrap it.
Range lastWord(const icu::UnicodeString& text, Range run) {
  int32_t start = run.end;
  while (start > run.start && !isBlank(text.charAt(start - 1))) --start;
  return {start, run.end};
}

// Whether a line's first column sets or labels something of its own ("SMTP_HOST=mail…",
// "host: db"): the next line of a file of settings, not the rest of a wrapped value.
bool startsAStatement(const icu::UnicodeString& text, Range column) {
  int32_t end = column.start;
  while (end < column.end && !isBlank(text.charAt(end))) ++end;
  const int32_t equals = text.indexOf(u'=', column.start, end - column.start);
  return (equals > column.start) || (end - column.start > 1 && text.charAt(end - 1) == u':');
}

std::vector<Range> wrappedValues(const Tracked& tracked, const std::vector<Range>& values) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> rests;
  for (Range value : values) {
    int32_t width = -1;
    for (int more = 1; more < kValueLines; ++more) {
      const Range line = lineOf(text, std::max(value.start, value.end - 1));
      if (firstColumnEnd(text, line) != value.end) break;
      if (width >= 0 && value.end - line.start != width) break;
      // At a line's end (not a window's), only a row as wide as the terminal was wrapped, and
      // only a value of words goes on here: the rest of a random one is key material beside a
      // cut, which the cut rules take, so an ordinary line after a key stays.
      if (value.end == line.end && (!isWidest(text, line) || isRandom(text, lastWord(text, value)))) break;
      width = value.end - line.start;
      const Range next = lineBeside(text, line, 1);
      if (next.start < 0) break;
      Range rest{next.start, firstColumnEnd(text, next)};
      while (rest.start < rest.end && isBlank(text.charAt(rest.start))) ++rest.start;
      if (rest.end <= rest.start || tracked.marked(rest.start) || startsAStatement(text, rest)) break;
      rests.push_back(rest);
      value = rest;
    }
  }
  return rests;
}

// A private-key block from its opening marker line to its closing one: every line between holds
// key material, and when the end is not on screen every following line that holds some does.
// Each piece is replaced on its own line, so that another window's words beside it stay.
constexpr int32_t kKeyLinePiece = 8;
// The most characters of a marker line's fence of dashes, as recognition may read them.
constexpr int32_t kMarkerFence = 12;

std::vector<Range> privateKeyBlocks(const CompiledPattern& marker, const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  static const icu::UnicodeString endMarker = u"END ";
  static const icu::UnicodeString endWords = u"PRIVATE KEY";
  const auto isKeyCharacter = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isAlnum(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  std::vector<Range> ranges;
  for (const Range& opening : matchesOf(marker, tracked)) {
    ranges.push_back(opening);
    int gap = 0;
    for (Range line = lineBeside(text, lineOf(text, opening.start), 1); line.start >= 0;
         line = lineBeside(text, line, 1)) {
      const int32_t end = text.indexOf(endMarker, line.start, line.end - line.start);
      const int32_t words = end >= 0 ? text.indexOf(endWords, end, line.end - end) : -1;
      if (words >= 0) {
        // The closing marker with its dashes, however recognition read them.
        Range closing{end, words + endWords.length()};
        const auto fence = [&](int32_t i) { return !isBlank(text.charAt(i)) && !isHardSeparator(text.charAt(i)); };
        // One blank may stand between the words and their fence ("----- END PRIVATE KEY -----").
        if (closing.start - 2 >= line.start && isBlank(text.charAt(closing.start - 1)) && fence(closing.start - 2)) {
          --closing.start;
        }
        while (closing.start > line.start && end - closing.start < kMarkerFence && fence(closing.start - 1)) {
          --closing.start;
        }
        if (closing.end + 1 < line.end && isBlank(text.charAt(closing.end)) && fence(closing.end + 1)) ++closing.end;
        while (closing.end < line.end && closing.end - words - endWords.length() < kMarkerFence && fence(closing.end)) {
          ++closing.end;
        }
        ranges.push_back(closing);
        break;
      }
      bool material = false;
      for (int32_t i = line.start; i < line.end;) {
        if (!isKeyCharacter(i)) {
          ++i;
          continue;
        }
        const int32_t start = i;
        while (i < line.end && isKeyCharacter(i)) ++i;
        if (i - start >= kKeyLinePiece && looksLikeKeyMaterial(text, start, i)) {
          ranges.push_back({start, i});
          material = true;
        }
      }
      // Lines of other text between (another window's, read in between) end it only when
      // nothing of the key follows within reach.
      if (material) gap = 0;
      else if (++gap >= kCutReach) break;
    }
  }
  return joined(std::move(ranges));
}

// Secrets by their neighbourhood. A label names a secret however people write it (in the
// languages of Linux desktops, as recognition misreads it, split by a line end), and its value is
// the first word like one in the clause after it, wherever the clause says "is" or ":". The labels
// are a table; what a value is like depends on what the label names.
enum class LabelKind : uint8_t {
  password,  // a password or passphrase: any value that is no word of the sentence
  pin,       // a PIN or a door's code: a number of four digits or more as well
  code,      // a sign-in or verification code: a number of six to eight digits and nothing else
  // a token, a secret, a login, a pre-shared key, "pass" and "creds" (words of other meanings
  // too): a value shaped like one, where the label says it gives one
  other,
};

struct Label {
  std::u16string_view words;  // folded, one blank between words
  LabelKind kind;
  // Whether the label is English: a value of plain words after it is weighed against the
  // English dictionary, which can say nothing of the words of other languages.
  bool english = true;
};

constexpr Label kLabels[] = {
    {u"password", LabelKind::password},
    {u"passwd", LabelKind::password},
    {u"passphrase", LabelKind::password},
    {u"pass phrase", LabelKind::password},
    {u"pass", LabelKind::other},
    {u"pw", LabelKind::password},
    {u"pwd", LabelKind::password},
    {u"creds", LabelKind::other},
    {u"credentials", LabelKind::other},
    {u"login", LabelKind::other},
    {u"psk", LabelKind::other},
    {u"secret", LabelKind::other},
    {u"token", LabelKind::other},
    {u"api key", LabelKind::other},
    {u"access key", LabelKind::other},
    {u"pin", LabelKind::pin},
    {u"pin code", LabelKind::pin},
    {u"pincode", LabelKind::pin},
    {u"passcode", LabelKind::pin},
    {u"door code", LabelKind::pin},
    {u"alarm code", LabelKind::pin},
    {u"gate code", LabelKind::pin},
    {u"garage code", LabelKind::pin},
    {u"entry code", LabelKind::pin},
    {u"code", LabelKind::code},
    {u"otp", LabelKind::code},
    // German, French, Spanish, Italian (which says "password"), Portuguese, Dutch, Swedish, Polish
    {u"passwort", LabelKind::password, false},
    {u"kennwort", LabelKind::password, false},
    {u"zugangscode", LabelKind::pin, false},
    {u"türcode", LabelKind::pin, false},
    {u"bestätigungscode", LabelKind::code, false},
    {u"sicherheitscode", LabelKind::code, false},
    {u"mot de passe", LabelKind::password, false},
    {u"mdp", LabelKind::password, false},
    {u"code de vérification", LabelKind::code, false},
    {u"contraseña", LabelKind::password, false},
    {u"contrasena", LabelKind::password, false},
    {u"código", LabelKind::code, false},
    {u"codigo", LabelKind::code, false},
    {u"codice", LabelKind::code, false},
    {u"senha", LabelKind::password, false},
    {u"palavra-passe", LabelKind::password, false},
    {u"wachtwoord", LabelKind::password, false},
    {u"verificatiecode", LabelKind::code, false},
    {u"lösenord", LabelKind::password, false},
    {u"lösenordet", LabelKind::password, false},
    {u"losenord", LabelKind::password, false},
    {u"koden", LabelKind::code, false},
    {u"hasło", LabelKind::password, false},
    {u"haslo", LabelKind::password, false},
    {u"kod", LabelKind::code, false},
};

// A label this long is known one letter off, as recognition misreads it ("passwora", "pas5word");
// shorter ones are too close to other words ("passed", "posted").
constexpr int32_t kMisreadLabel = 8;
// The words from a label to its "is" or ":", and from there to its value, that a clause is looked
// at for; with neither, the value stands within a few words of the label ("the alarm code 90321").
constexpr size_t kClauseReach = 8;
constexpr size_t kValueReach = 3;
// A word with a colon names what the label is for close to it ("wifi pw for guests:").
constexpr size_t kColonReach = 4;

// Words that say a value follows: "is", ":" and "=" in the languages of the labels.
constexpr std::u16string_view kValueFollows[] = {u"is",  u"was",   u"are", u"=",      u":",     u"ist",  u"lautet",
                                                 u"war", u"est",   u"es",  u"era",    u"è",     u"é",    u"är",
                                                 u"var", u"jest",  u"to",  u"brzmi",  u"luidt", u"->",   u"\u2192"};
// Words that join a label to what it is for: "for", "to", "of" in the languages of the labels.
constexpr std::u16string_view kLinkingWords[] = {
    u"for", u"to",  u"of",  u"on",   u"at",  u"from", u"in",  u"für", u"zum", u"zur", u"vom", u"de",
    u"du",  u"des", u"del", u"della", u"do", u"da",  u"dos", u"van", u"voor", u"för", u"till", u"på",
    u"dla", u"na",  u"od",  u"para", u"per", u"pour"};
// Words between "is" and a value that are not it.
constexpr std::u16string_view kBeforeAValue[] = {u"now", u"still", u"currently", u"also", u"just", u"then"};
// Words that, right after "is" or ":", say something about the password rather than give it
// ("the password is wrong", "is in the vault", "must be 12 characters"); a word ending in "-ed" or
// "-ly" does too ("is printed on the router", "is probably wrong"), and so do the function words.
constexpr std::u16string_view kAboutThePassword[] = {
    u"wrong",  u"right",     u"correct", u"incorrect", u"invalid", u"valid",   u"required", u"optional",
    u"needed", u"missing",   u"empty",   u"blank",     u"weak",    u"strong",  u"short",    u"long",
    u"too",    u"case",      u"same",    u"different", u"new",     u"old",     u"fine",     u"ok",
    u"okay",   u"good",      u"bad",     u"secure",    u"safe",    u"unsafe",  u"known",    u"unknown",
    u"set",    u"reset",     u"in",      u"on",        u"at",      u"under",   u"inside",   u"behind",
    u"not",    u"no",        u"a",       u"an",        u"the",     u"and",     u"or",       u"to",
    u"be",     u"is",        u"of",      u"for",       u"by",      u"as",      u"it",       u"so",
    u"my",     u"our",       u"his",     u"her",       u"its",     u"can",     u"may",      u"easy",
    u"hard",   u"simple",    u"random",  u"unique",    u"temporary", u"written", u"hidden", u"sent",
    u"shown",  u"given",     u"yours",   u"mine",      u"ready",   u"out",     u"up",       u"off",
    u"held",   u"seen",      u"kept",    u"taken",     u"made",    u"lost",    u"found",    u"gone"};

bool isFoldedIn(const icu::UnicodeString& folded, const std::u16string_view* begin, const std::u16string_view* end) {
  return std::any_of(begin, end, [&](std::u16string_view w) {
    return folded.length() == static_cast<int32_t>(w.size()) &&
           folded.compare(0, folded.length(), w.data(), 0, static_cast<int32_t>(w.size())) == 0;
  });
}

// One word of the text: a run without blanks; where another column or window starts before it.
struct Word {
  Range range;
  int line = 0;
  bool column = false;  // a tab, a cut mark or a gap of two blanks stands before it
};

std::vector<Word> wordsOf(const icu::UnicodeString& text) {
  std::vector<Word> words;
  int line = 0;
  int32_t blanks = 0;
  bool hard = true;
  for (int32_t i = 0; i < text.length();) {
    const char16_t c = text.charAt(i);
    if (c == u'\n') {
      ++line;
      hard = true;
      ++i;
      continue;
    }
    if (isBlank(c) || c == kCutWordMark) {
      hard = hard || c == u'\t' || c == kCutWordMark;
      ++blanks;
      ++i;
      continue;
    }
    const int32_t start = i;
    while (i < text.length() && !isBlank(text.charAt(i)) && text.charAt(i) != u'\n' && text.charAt(i) != kCutWordMark) {
      ++i;
    }
    words.push_back({{start, i}, line, hard || blanks >= 2});
    hard = false;
    blanks = 0;
  }
  return words;
}

constexpr std::u16string_view kLeadingMarks = u"\"'([{<*`\u201c\u2018";
constexpr std::u16string_view kTrailingMarks = u"\"')]}>.,;:?*`\u201d\u2019";

// A word without the quotes and the sentence's punctuation around it. A "!" after it stays: it
// ends many a password ("Juniper2026!").
Range coreOf(const icu::UnicodeString& text, Range word) {
  while (word.start < word.end && kLeadingMarks.find(text.charAt(word.start)) != std::u16string_view::npos) {
    ++word.start;
  }
  while (word.end > word.start && kTrailingMarks.find(text.charAt(word.end - 1)) != std::u16string_view::npos) {
    --word.end;
  }
  return word;
}

icu::UnicodeString folded(const icu::UnicodeString& text, Range r) {
  icu::UnicodeString part = text.tempSubStringBetween(r.start, r.end);
  part.foldCase();
  return part;
}

bool endsWithAny(const icu::UnicodeString& text, Range word, std::u16string_view marks) {
  return word.end > word.start && marks.find(text.charAt(word.end - 1)) != std::u16string_view::npos;
}

// Whether a word ends a clause: a sentence's or a list's punctuation after it.
bool endsAClause(const icu::UnicodeString& text, Range word) {
  Range w = word;
  while (w.end > w.start && (text.charAt(w.end - 1) == u'"' || text.charAt(w.end - 1) == u'\'' ||
                             text.charAt(w.end - 1) == u')')) {
    --w.end;
  }
  return endsWithAny(text, w, u".,;?!");
}

bool sameLetters(std::u16string_view a, std::u16string_view b, int allowedMisreads) {
  if (a.size() != b.size()) return false;
  int misreads = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ++misreads > allowedMisreads) return false;
  }
  return true;
}

// A word folded for comparing with the labels (every word of a text is, so it is cheap).
std::u16string foldedWord(const icu::UnicodeString& text, Range r) {
  std::u16string word;
  word.reserve(static_cast<size_t>(std::max(r.end - r.start, 0)));
  for (int32_t i = r.start; i < r.end; ++i) word.push_back(static_cast<char16_t>(u_foldCase(text.charAt(i), U_FOLD_CASE_DEFAULT)));
  return word;
}

// The labels of one word, by their folded words and plurals; those known one letter off; the long
// password labels a compound ends with.
struct LabelIndex {
  std::unordered_map<std::u16string, const Label*> exact;
  std::vector<const Label*> misread;
  std::vector<const Label*> compoundEnds;
  // The first words of the labels of several words.
  std::unordered_map<std::u16string, std::vector<const Label*>> firstWords;
};

const LabelIndex& labelIndex() {
  static const LabelIndex index = [] {
    LabelIndex built;
    for (const Label& label : kLabels) {
      const std::u16string words(label.words);
      const size_t blank = words.find(u' ');
      if (blank != std::u16string::npos) {
        built.firstWords[words.substr(0, blank)].push_back(&label);
        continue;
      }
      built.exact.emplace(words, &label);
      built.exact.emplace(words + u"s", &label);
      // A letter that is not ASCII ("hasło", "lösenord") is misread whatever the label's length.
      const bool accented = std::any_of(words.begin(), words.end(), [](char16_t c) { return c > 0x7F; });
      if (words.size() >= static_cast<size_t>(kMisreadLabel) || accented) built.misread.push_back(&label);
      if (label.kind == LabelKind::password && words.size() >= 6) built.compoundEnds.push_back(&label);
    }
    return built;
  }();
  return index;
}

// The label a folded word is: itself, its plural, one letter off when long, or the last part of a
// compound ("wlan-passwort", "routerpassword").
const Label* labelOf(std::u16string_view word) {
  const LabelIndex& index = labelIndex();
  if (const auto it = index.exact.find(std::u16string(word)); it != index.exact.end()) return it->second;
  for (const Label* label : index.misread) {
    if (sameLetters(word, label->words, 1)) return label;
  }
  const size_t joint = word.find_last_of(u"-_");
  if (joint != std::u16string_view::npos && joint > 0 && joint + 1 < word.size()) return labelOf(word.substr(joint + 1));
  for (const Label* label : index.compoundEnds) {
    if (word.size() > label->words.size() && word.ends_with(label->words)) return label;
  }
  return nullptr;
}

const Label* labelOf(const icu::UnicodeString& word) {
  return labelOf(std::u16string_view(word.getBuffer(), static_cast<size_t>(word.length())));
}

// A label of several words that starts at word `at`: the label and the last of its words.
std::pair<const Label*, size_t> multiWordLabel(const icu::UnicodeString& text, const std::vector<Word>& words,
                                               size_t at, std::u16string_view first) {
  const LabelIndex& index = labelIndex();
  const auto it = index.firstWords.find(std::u16string(first));
  if (it == index.firstWords.end() || endsWithAny(text, words[at].range, u":=,.")) return {nullptr, at};
  for (const Label* label : it->second) {
    std::u16string_view rest = label->words.substr(label->words.find(u' ') + 1);
    size_t k = at + 1;
    bool fits = true;
    while (!rest.empty() && fits) {
      const size_t blank = rest.find(u' ');
      const std::u16string_view part = rest.substr(0, blank);
      rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
      fits = k < words.size() && words[k].line == words[at].line &&
             sameLetters(foldedWord(text, coreOf(text, words[k].range)), part, 0) &&
             (rest.empty() || !endsWithAny(text, words[k].range, u":=,."));
      if (fits && !rest.empty()) ++k;
    }
    if (fits) return {label, k};
  }
  return {nullptr, at};
}

// A plain number of digits alone.
int32_t digitsOnly(const icu::UnicodeString& text, Range r) {
  if (r.end <= r.start) return 0;
  for (int32_t i = r.start; i < r.end; ++i) {
    if (!isDigit(text.charAt(i))) return 0;
  }
  return r.end - r.start;
}

constexpr std::u16string_view kPasswordSymbols = u"!#$%&*@^";

// A symbol inside a word, or a "!" after it; one before it marks a tag or a variable ("#x1",
// "$HOME2"), one after it a reference in code ("int64_t&").
bool hasPasswordSymbol(const icu::UnicodeString& text, Range r) {
  if (r.end - r.start < 2) return false;
  const auto isSymbol = [&](int32_t i) { return kPasswordSymbols.find(text.charAt(i)) != std::u16string_view::npos; };
  if (isSymbol(r.start) || (isSymbol(r.end - 1) && text.charAt(r.end - 1) != u'!')) return false;
  for (int32_t i = r.start; i < r.end; ++i) {
    if (isSymbol(i)) return true;
  }
  return false;
}

// Whether a word is a name of something ordinary: a link, a path, a file, a host, an address, a
// version ("a.b"), a setting ("x=1"), or code and arithmetic ("std::vector<int64_t>&",
// "2^(n-1)", "f(x2)").
constexpr std::u16string_view kCodeMarks = u"/\\=()[]{}<>\"";

bool isOrdinaryName(const icu::UnicodeString& text, Range r) {
  for (int32_t i = r.start; i < r.end; ++i) {
    const char16_t c = text.charAt(i);
    if (kCodeMarks.find(c) != std::u16string_view::npos) return true;
    if (c == u':' && i > r.start && i + 1 < r.end) return true;
    if (c == u'.' && i > r.start && i + 1 < r.end && u_isalnum(text.charAt(i - 1)) && u_isalnum(text.charAt(i + 1))) {
      return true;
    }
  }
  return false;
}

// How a value after a label reads: shaped like a secret, a plain word (that only the dictionary
// can weigh), or nothing of the kind.
enum class ValueShape : uint8_t {
  none,
  plainWord,
  innerCapital,  // letters with a capital inside ("QuorVelynt"): a value as the first word given
  secret,
};

// Whether letters and digits meet in one part of a word, between hyphens ("h5", not "30-day").
bool mixesInOnePart(const icu::UnicodeString& text, Range value) {
  bool letter = false, digit = false;
  for (int32_t i = value.start; i <= value.end; ++i) {
    if (i == value.end || text.charAt(i) == u'-') {
      if (letter && digit) return true;
      letter = digit = false;
      continue;
    }
    letter = letter || u_isalpha(text.charAt(i));
    digit = digit || isDigit(text.charAt(i));
  }
  return false;
}

ValueShape valueShape(const icu::UnicodeString& text, Range value, LabelKind kind, bool said) {
  const int32_t digits = digitsOnly(text, value);
  if (digits > 0) {
    switch (kind) {
      case LabelKind::pin:
      case LabelKind::password:
        return digits >= kLeastPassword ? ValueShape::secret : ValueShape::none;
      case LabelKind::code:
        return digits >= 6 && digits <= 8 ? ValueShape::secret : ValueShape::none;
      case LabelKind::other:
        // A long number is a token's value only where the label says it gives one ("Token
        // budget 128000" is a setting).
        return said && digits > kCountDigits ? ValueShape::secret : ValueShape::none;
    }
  }
  if (kind == LabelKind::code || value.end - value.start < kLeastPassword || isOrdinal(text, value) ||
      isOrdinaryName(text, value)) {
    return ValueShape::none;
  }
  bool letter = false, digit = false, lower = false, innerUpper = false, other = false;
  for (int32_t i = value.start; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) {
      letter = true;
      lower = lower || u_islower(c);
      innerUpper = innerUpper || (i > value.start && u_isupper(c));
    } else if (isDigit(c)) {
      digit = true;
    } else if (c != u'-' && c != u'\'' && c != u'\u2019') {
      other = true;
    }
  }
  if (letter && hasPasswordSymbol(text, value)) return ValueShape::secret;
  // Without "is" or ":", what merely joins a number to a word ("a 32-byte key") is no value.
  if (letter && digit && (said || mixesInOnePart(text, value))) return ValueShape::secret;
  if (said && lower && innerUpper && !other) return ValueShape::innerCapital;
  return letter && !digit && !other && isPlainWord(text, value) ? ValueShape::plainWord : ValueShape::none;
}

bool saysSomethingAbout(const icu::UnicodeString& text, Range word) {
  const icu::UnicodeString w = folded(text, word);
  if (isFoldedIn(w, std::begin(kAboutThePassword), std::end(kAboutThePassword))) return true;
  if (w.length() > 3 && (w.endsWith(u"ed") || w.endsWith(u"ly"))) return true;
  std::string utf8;
  w.toUTF8String(utf8);
  return std::find(std::begin(kFunctionWords), std::end(kFunctionWords), utf8) != std::end(kFunctionWords);
}

// The most words of a passphrase of plain words.
constexpr size_t kPassphraseWords = 6;

// The value of the label whose last word is `last`, in the clause after it.
std::optional<Range> valueAfter(const Tracked& tracked, const std::vector<Word>& words, size_t last, const Label& label,
                                bool said, std::optional<Range>& early) {
  const icu::UnicodeString& text = tracked.text();
  // Where the clause holds its "is" or ":": the value follows it. A line break goes on only from a
  // label or a separator at its line's end; another column, or a field's own label on the next
  // line ("Username:"), ends the clause.
  // A clause goes on over one line end: a line the screen wrapped, or a label at its line's end.
  // A field's own label there ("Username:") starts another clause.
  int lineEnds = 0;
  const auto goesOn = [&](size_t k) {
    if (k >= words.size() || tracked.marked(words[k].range.start)) return false;
    if (words[k].line != words[k - 1].line) {
      const Range word = words[k].range;
      if (++lineEnds > 1 || (word.end - word.start > 1 && endsWithAny(text, word, u":"))) return false;
      return !endsAClause(text, words[k - 1].range);
    }
    return !words[k].column;
  };
  size_t from = last;
  // A word like a value before the clause's "is" or ":" is one too ("the password for user
  // ada2024 is …" gives both), when the separator stands on its line: it goes to `early`.
  if (!said) {
    for (size_t k = last + 1; k <= last + kClauseReach && goesOn(k); ++k) {
      const Range word = words[k].range;
      if (early && words[k].line != words[last].line) break;
      const icu::UnicodeString w = folded(text, coreOf(text, word));
      // A word with a colon gives the value when it names something ("for guests:"), not when it
      // is a word of the sentence ("as postpone does:").
      const bool colon = word.end - word.start > 1 && endsWithAny(text, word, u":=") && k <= last + kColonReach &&
                         !saysSomethingAbout(text, coreOf(text, word));
      // "to" gives a value in Polish ("hasło to …"), a direction in English ("the password to …").
      const bool follows = (isFoldedIn(folded(text, word), std::begin(kValueFollows), std::end(kValueFollows)) ||
                            isFoldedIn(w, std::begin(kValueFollows), std::end(kValueFollows))) &&
                           !(label.english && w == u"to");
      if (follows || colon) {
        said = true;
        from = k;
        break;
      }
      if (early) {
        if (endsAClause(text, word)) break;
        continue;
      }
      // What the clause then says is of the password only where a linking word joins it to the
      // label ("the password for the print server is …"); after another noun it is of that
      // ("my password manager is bitwarden").
      if (k == last + 1 && !isFoldedIn(w, std::begin(kLinkingWords), std::end(kLinkingWords))) break;
      if (endsAClause(text, word)) break;
      if (valueShape(text, coreOf(text, word), label.kind, false) == ValueShape::secret) early = coreOf(text, word);
    }
  }
  if (!said) early.reset();  // the value search below finds it
  // A label of other meanings too gives a value only where it says so.
  if (!said && label.kind == LabelKind::other) return std::nullopt;
  std::optional<Range> plain;
  bool first = said;
  lineEnds = 0;
  const size_t reach = said ? kClauseReach : kValueReach;
  size_t counted = 0;
  for (size_t k = from + 1; counted < reach && goesOn(k); ++k) {
    const Range word = coreOf(text, words[k].range);
    // A "/" or "-" between, or a sign recognition read for a letter ("€" for "è"), is no word.
    bool holdsAWord = false;
    for (int32_t i = word.start; i < word.end && !holdsAWord; ++i) holdsAWord = u_isalnum(text.charAt(i));
    if (!holdsAWord) continue;
    ++counted;
    if (first && isFoldedIn(folded(text, word), std::begin(kBeforeAValue), std::end(kBeforeAValue))) continue;
    const ValueShape shape = valueShape(text, word, label.kind, said);
    // A word that is itself a label names a thing ("Password managers: 1password").
    if (shape == ValueShape::secret && !labelOf(folded(text, word))) return word;
    if (first && shape == ValueShape::innerCapital) return word;
    if (first) {
      first = false;
      if (saysSomethingAbout(text, word)) return std::nullopt;
      // Plain words after an English password label's "is" or ":" are a passphrase to the
      // clause's end; one such word is a password when the dictionary does not know it.
      if (label.english && label.kind == LabelKind::password && shape == ValueShape::plainWord) {
        size_t end = k;
        // A passphrase is words drawn at random: none of them says anything about the password or
        // joins a sentence ("was seen with the focus").
        const auto drawn = [&](size_t at) {
          const Range w = coreOf(text, words[at].range);
          return isPlainWord(text, w) && !saysSomethingAbout(text, w) &&
                 !isFoldedIn(folded(text, w), std::begin(kBeforeAValue), std::end(kBeforeAValue));
        };
        while (end + 1 < words.size() && end + 1 - k < kPassphraseWords && !endsAClause(text, words[end].range) &&
               words[end + 1].line == words[k].line && !words[end + 1].column && drawn(end + 1)) {
          ++end;
        }
        const bool clauseEnds = end + 1 >= words.size() || endsAClause(text, words[end].range) ||
                                words[end + 1].line != words[k].line || words[end + 1].column;
        if (end > k && clauseEnds) return Range{word.start, coreOf(text, words[end].range).end};
        if (!readsAsEnglish(text, word)) plain = word;
      }
    }
    if (endsAClause(text, words[k].range)) break;
  }
  return plain;
}

std::vector<Range> labelledClauses(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  const std::vector<Word> words = wordsOf(text);
  std::vector<Range> values;
  for (size_t i = 0; i < words.size(); ++i) {
    const Range word = words[i].range;
    if (tracked.marked(word.start) || word.end - word.start > 24) continue;
    Range labelWord = coreOf(text, word);
    auto [label, last] = multiWordLabel(text, words, i, foldedWord(text, labelWord));
    bool said = false;
    std::optional<Range> glued;
    if (!label) {
      // A value glued to its label ("Kennwort:amselheide42").
      const std::u16string w = foldedWord(text, labelWord);
      const size_t joint = w.find_first_of(u":=");
      // A label the screen split at a line end ("pass" / "word:", "Pass-" / "wort") is read
      // whole before its first half is read as a word.
      if (i + 1 < words.size() && words[i + 1].line != words[i].line) {
        std::u16string joined = foldedWord(text, word);
        if (!joined.empty() && joined.back() == u'-') joined.pop_back();
        joined += foldedWord(text, coreOf(text, words[i + 1].range));
        label = labelOf(joined);
        if (label) last = i + 1;
      }
      if (label) {
      } else if (joint != std::u16string::npos && joint > 0 && joint + 1 < w.size()) {
        label = labelOf(std::u16string_view(w).substr(0, joint));
        if (label) glued = Range{labelWord.start + static_cast<int32_t>(joint) + 1, labelWord.end};
      } else {
        label = labelOf(w);
      }
    }
    if (!label) continue;
    if (glued) {
      if (valueShape(text, *glued, label->kind, true) != ValueShape::none) values.push_back(*glued);
      continue;
    }
    said = endsWithAny(text, words[last].range, u":=");
    if (endsAClause(text, words[last].range)) continue;  // "… the token, CommandContext& context"
    std::optional<Range> early;
    const std::optional<Range> value = valueAfter(tracked, words, last, *label, said, early);
    if (early) values.push_back(*early);
    if (value) {
      values.push_back(*value);
      while (i + 1 < words.size() && words[i + 1].range.start < value->end) ++i;
    }
  }
  return values;
}

// A table whose header names a password column: the value in that column on the rows below.
// Its cells are parted by "|", tabs, commas or semicolons (one word a header cell), or gaps of
// two blanks; a row holds as many cells as the header.

// A table whose columns recognition read with single blanks between (it reads any run of blanks
// as one): a header of this many words or more, one of them a password's label, and rows of as
// many words.
constexpr char16_t kSingleBlanks = u'\u0001';
constexpr size_t kSingleBlankColumns = 3;

std::vector<Range> cellsOf(const icu::UnicodeString& text, Range line, char16_t delimiter) {
  std::vector<Range> cells;
  // Text before a table drawn with "|" (a prompt, another window's words) is none of its cells.
  if (delimiter == u'|') {
    const int32_t bar = text.indexOf(u'|', line.start, line.end - line.start);
    if (bar > line.start) line.start = bar;
  }
  int32_t start = line.start;
  const auto add = [&](int32_t end) {
    Range cell{start, end};
    while (cell.start < cell.end && isBlank(text.charAt(cell.start))) ++cell.start;
    while (cell.end > cell.start && isBlank(text.charAt(cell.end - 1))) --cell.end;
    cells.push_back(cell);
  };
  for (int32_t i = line.start; i < line.end; ++i) {
    const char16_t c = text.charAt(i);
    if (delimiter == kSingleBlanks) {
      if (isBlank(c)) {
        add(i);
        while (i < line.end && isBlank(text.charAt(i))) ++i;
        start = i;
        --i;
      }
    } else if (delimiter == u' ') {
      if (c == u' ' && i + 1 < line.end && text.charAt(i + 1) == u' ') {
        add(i);
        while (i < line.end && isBlank(text.charAt(i))) ++i;
        start = i;
        --i;
      }
    } else if (c == delimiter) {
      add(i);
      start = i + 1;
    }
  }
  add(line.end);
  // A table drawn with "|" at both ends has an empty cell before the first and after the last.
  if (delimiter == u'|') {
    if (!cells.empty() && cells.front().end == cells.front().start) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().end == cells.back().start) cells.pop_back();
  }
  std::erase_if(cells, [&](Range c) { return (delimiter == u' ' || delimiter == kSingleBlanks) && c.end == c.start; });
  // Before the first cell of a file parted by commas alone, what stands before its last blank is
  // not the table's (a prompt); cells parted by ", " are a list, or a file as recognition reads it.
  const bool spaced = text.indexOf(icu::UnicodeString(delimiter).append(u' '), line.start, line.end - line.start) >= 0;
  if ((delimiter == u',' || delimiter == u';') && !cells.empty() && !spaced) {
    Range& first = cells.front();
    for (int32_t i = first.end; i > first.start; --i) {
      if (isBlank(text.charAt(i - 1))) {
        first.start = i;
        break;
      }
    }
  }
  return cells;
}

// The most rows below a header that its column is read on.
constexpr int kTableRows = 40;

std::vector<Range> passwordColumns(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> values;
  // Whether a line holds a label among its runs of letters: a header must.
  const auto holdsALabel = [&](Range line) {
    for (int32_t i = line.start; i < line.end;) {
      const auto inRun = [&](int32_t at) {
        const char16_t c = text.charAt(at);
        return u_isalpha(c) || c == u'-' || c == u'_';
      };
      if (!inRun(i)) {
        ++i;
        continue;
      }
      const int32_t start = i;
      while (i < line.end && inRun(i)) ++i;
      const std::u16string run = foldedWord(text, {start, i});
      if (labelOf(run) || labelIndex().firstWords.count(run) > 0) return true;
    }
    return false;
  };
  for (Range line = lineOf(text, 0); line.start >= 0; line = lineBeside(text, line, 1)) {
    if (!holdsALabel(line)) continue;
    for (const char16_t delimiter : {u'|', u'\t', u',', u';', u' ', kSingleBlanks}) {
      if (delimiter != u' ' && delimiter != kSingleBlanks &&
          text.indexOf(delimiter, line.start, line.end - line.start) < 0) {
        continue;
      }
      const std::vector<Range> header = cellsOf(text, line, delimiter);
      if (header.size() < (delimiter == kSingleBlanks ? kSingleBlankColumns : 2)) continue;
      std::optional<size_t> column;
      bool words = true;
      for (size_t c = 0; c < header.size(); ++c) {
        const icu::UnicodeString cell = folded(text, header[c]);
        for (int32_t i = 0; i < cell.length(); ++i) {
          words = words && (u_isalpha(cell.charAt(i)) || cell.charAt(i) == u'_' || cell.charAt(i) == u'-');
        }
        words = words && !saysSomethingAbout(text, header[c]);  // "Enter your password below"
        const Label* label = labelOf(cell);
        for (const Label& l : kLabels) {
          if (!label && sameLetters(std::u16string_view(cell.getBuffer(), static_cast<size_t>(cell.length())), l.words, 0)) {
            label = &l;
          }
        }
        if (label && label->kind != LabelKind::code && label->words != u"login" && label->words != u"pass" &&
            !tracked.marked(header[c].start)) {
          column = c;
        }
      }
      // A header's cells are names, one word of letters each and none a word of a sentence, where
      // a line of prose could be read as one ("We need name, login, password", "password for the
      // nas: …", "Enter your password below").
      const bool list = delimiter == u',' || delimiter == u';' || delimiter == kSingleBlanks;
      if (!column || (list && !words)) continue;
      int rows = 0, odd = 0;
      for (Range row = lineBeside(text, line, 1); row.start >= 0 && rows < kTableRows; row = lineBeside(text, row, 1)) {
        const std::vector<Range> cells = cellsOf(text, row, delimiter);
        bool rule = true;  // a line of dashes under the header, however recognition read them
        for (int32_t i = row.start; i < row.end; ++i) rule = rule && !u_isalnum(text.charAt(i));
        if (rule && row.end > row.start) continue;
        // One row of another shape (a rule line recognition read as letters) does not end the
        // table; two do.
        if (cells.size() != header.size()) {
          if (++odd > 1) break;
          continue;
        }
        odd = 0;
        const Range value = cells[*column];
        if (value.end > value.start && !tracked.marked(value.start)) values.push_back(value);
        ++rows;
      }
      break;
    }
  }
  return values;
}

// A word shaped like a password wherever it stands: letters joined to digits and a symbol
// ("Saffron#2218", "Juniper2026!"), or a digit between two words inside one ("Alder4Moss",
// "Larch9Pine3"). Ordinary shapes stay: names of files, hosts, paths and versions, hashes (hex),
// codes of capitals and digits (tickets, orders, tracking), a user at a host, a tag ("#x1"), and
// the digits of identifiers in code: a size ("Base64", "Int32") or a short stem ("Utf8", "Ipv4").
constexpr int32_t kPasswordShapeLeast = 8;
constexpr int32_t kPasswordShapeMost = 64;
constexpr int32_t kCodeStem = 3;
constexpr int32_t kCamelHump = 3;

bool isSize(const icu::UnicodeString& text, Range digits) {
  int64_t n = 0;
  for (int32_t i = digits.start; i < digits.end && n < 100000; ++i) n = n * 10 + (text.charAt(i) - u'0');
  return n >= 8 && (n & (n - 1)) == 0;
}

bool isUserAtHost(const icu::UnicodeString& text, Range r) {
  const int32_t at = text.indexOf(u'@', r.start, r.end - r.start);
  if (at <= r.start || at + 1 >= r.end) return false;
  for (int32_t i = r.start; i < r.end; ++i) {
    const char16_t c = text.charAt(i);
    if (i != at && !(isLower(c) || isDigit(c) || c == u'.' || c == u'-' || c == u'_' || c == u':')) return false;
  }
  return true;
}

// A numbered thing named by what it is ("issue#4821", "Build#42", "PR#1290"): a ticket's or a
// build's number, shaped as "Saffron#2218" is but said of work, not of a login.
constexpr std::u16string_view kNumberedThings[] = {
    u"issue", u"bug", u"ticket", u"task", u"story", u"incident", u"case", u"request", u"pr", u"mr", u"pull",
    u"build", u"job", u"run", u"pipeline", u"release", u"order", u"invoice", u"item", u"step", u"no", u"nr"};

bool isNumberedThing(const icu::UnicodeString& text, Range w) {
  const int32_t hash = text.indexOf(u'#', w.start, w.end - w.start);
  if (hash <= w.start || hash + 1 >= w.end) return false;
  for (int32_t i = hash + 1; i < w.end; ++i) {
    if (!isDigit(text.charAt(i))) return false;
  }
  icu::UnicodeString name(text, w.start, hash - w.start);
  name.toLower();
  for (const std::u16string_view thing : kNumberedThings) {
    if (name == icu::UnicodeString(thing.data(), static_cast<int32_t>(thing.size()))) return true;
  }
  return false;
}

bool isPasswordShaped(const icu::UnicodeString& text, Range w) {
  const int32_t length = w.end - w.start;
  if (length < kPasswordShapeLeast || length > kPasswordShapeMost || isOrdinaryName(text, w)) return false;
  int32_t letters = 0, digits = 0, symbols = 0, lowers = 0, others = 0;
  bool hex = true;
  for (int32_t i = w.start; i < w.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) {
      ++letters;
      lowers += u_islower(c) ? 1 : 0;
      hex = hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    } else if (isDigit(c)) {
      ++digits;
    } else if (kPasswordSymbols.find(c) != std::u16string_view::npos) {
      ++symbols;
    } else {
      ++others;
    }
  }
  if (digits == 0 || letters < 3 || hex) return false;
  if (symbols > 0) return hasPasswordSymbol(text, w) && !isUserAtHost(text, w) && !isNumberedThing(text, w);
  if (others > 0 || lowers == 0) return false;
  // Words joined in camel case with no digit between them are a name in code
  // ("readyForPhase1Capture"); a password's words are parted by its digits.
  // Recognition glues a letter or two of what stands beside a word to it ("MmMarram7grass"):
  // humps of fewer than three letters are no words of a name.
  for (int32_t i = w.start + 1; i < w.end; ++i) {
    if (!u_isupper(text.charAt(i)) || !u_islower(text.charAt(i - 1))) continue;
    int32_t before = i, after = i + 1;
    while (before > w.start && u_isalpha(text.charAt(before - 1))) --before;
    while (after < w.end && u_islower(text.charAt(after))) ++after;
    if (i - before >= kCamelHump && after - i >= kCamelHump) return false;
  }
  // A digit run between two runs of letters, neither the size nor the short stem of code.
  for (int32_t i = w.start; i < w.end;) {
    if (!isDigit(text.charAt(i))) {
      ++i;
      continue;
    }
    const Range run{i, i};
    int32_t end = i;
    while (end < w.end && isDigit(text.charAt(end))) ++end;
    int32_t before = i;
    while (before > w.start && u_isalpha(text.charAt(before - 1))) {
      --before;
      if (u_isupper(text.charAt(before))) break;
    }
    int32_t after = end;
    while (after < w.end && u_isalpha(text.charAt(after))) ++after;
    i = end;
    const int32_t stem = run.start - before;
    if (stem > kCodeStem && after - end >= 2 && !isSize(text, {run.start, end})) return true;
  }
  return false;
}

std::vector<Range> passwordShapedWords(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> ranges;
  for (const Word& word : wordsOf(text)) {
    const Range core = coreOf(text, word.range);
    if (core.end <= core.start || tracked.marked(core.start) || whollyMarked(tracked, core)) continue;
    bool marked = false;
    for (int32_t i = core.start; i < core.end && !marked; ++i) marked = tracked.marked(i);
    if (marked || !isPasswordShaped(text, core)) continue;
    ranges.push_back(core);
  }
  return ranges;
}

// A commit's hash shown as one ("commit 3f2a…", "git checkout 9f1c…"): hex after the word that
// shows it. It names a change, not a secret.
constexpr std::u16string_view kShowsACommit[] = {u"commit", u"checkout", u"cherry-pick", u"revert"};
constexpr int32_t kCommitLeast = 7;
constexpr int32_t kCommitMost = 40;

bool isShownCommit(const icu::UnicodeString& text, Range run) {
  if (run.end - run.start < kCommitLeast || run.end - run.start > kCommitMost) return false;
  for (int32_t i = run.start; i < run.end; ++i) {
    const char16_t c = text.charAt(i);
    if (!isDigit(c) && !(c >= u'a' && c <= u'f')) return false;
  }
  if (run.end < text.length() && isAlnum(text.charAt(run.end))) return false;
  int32_t end = run.start;
  while (end > 0 && isBlank(text.charAt(end - 1))) --end;
  if (end == run.start || end == 0) return false;
  int32_t start = end;
  while (start > 0 && !isBlank(text.charAt(start - 1)) && text.charAt(start - 1) != u'\n') --start;
  return isFoldedIn(folded(text, {start, end}), std::begin(kShowsACommit), std::end(kShowsACommit));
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

// The start of the character that holds byte `at`: a cut never splits a character.
size_t characterStart(std::string_view text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kOpenMark = "\u00ab";
constexpr std::string_view kCloseMark = "\u00bb";

}  // namespace

OutboundRedactor::Found OutboundRedactor::find(std::string_view text) const {
  Tracked tracked(text);
  int64_t count = 0;
  std::vector<Range> cards;
  for (const TextRange& range : SensitiveContentDetector::panRanges(text)) {
    cards.push_back({tracked.unitAt(range.begin), tracked.unitAt(range.end)});
  }
  count += static_cast<int64_t>(cards.size());
  tracked.replace(joined(std::move(cards)), SensitiveContentDetector::panMarker);
  const PatternList& patterns = credentialPatterns();
  icu::UnicodeString folded = tracked.text();
  folded.foldCase();
  for (const CompiledPattern& pattern : patterns) {
    if (!holdsAnAnchor(folded, pattern.entry->anchor)) continue;
    std::vector<Range> ranges = pattern.entry == &kCredentialPatterns[kPrivateKeyMarker]
                                    ? privateKeyBlocks(pattern, tracked)
                                    : matchesOf(pattern, tracked);
    if (pattern.entry == &kCredentialPatterns[kLabelledSecrets]) {
      std::vector<Range> rests = wrappedValues(tracked, ranges);
      ranges.insert(ranges.end(), rests.begin(), rests.end());
      ranges = joined(std::move(ranges));
    }
    if (pattern.entry == &kCredentialPatterns.back()) {
      std::erase_if(ranges, [&](Range run) {
        return readsAsPath(tracked.text(), run) || isShownCommit(tracked.text(), run);
      });
    }
    count += static_cast<int64_t>(ranges.size());
    tracked.replace(ranges, marker);
    // Right after the last key family: the halves of cut prefixes, while the families' own keys
    // are markers already.
    if (pattern.entry == &kCredentialPatterns[kKeyFamilies - 1]) {
      std::vector<Range> behind = keysBehindCutPrefixes(tracked);
      count += static_cast<int64_t>(behind.size());
      tracked.replace(behind, marker);
    }
  }
  // Secrets by their neighbourhood (a label, a table's column) and by their shape alone.
  std::vector<Range> labelled = labelledClauses(tracked);
  std::vector<Range> columns = passwordColumns(tracked);
  labelled.insert(labelled.end(), columns.begin(), columns.end());
  labelled = joined(std::move(labelled));
  count += static_cast<int64_t>(labelled.size());
  tracked.replace(labelled, marker);
  std::vector<Range> passwords = passwordShapedWords(tracked);
  count += static_cast<int64_t>(passwords.size());
  tracked.replace(passwords, marker);
  std::vector<Range> shaped = shapedTokens(tracked);
  std::vector<Range> pairs = cutPairs(tracked);
  shaped.insert(shaped.end(), pairs.begin(), pairs.end());
  std::vector<Range> besideCuts = tokensBesideCutMarks(tracked);
  shaped.insert(shaped.end(), besideCuts.begin(), besideCuts.end());
  shaped = joined(std::move(shaped));
  count += static_cast<int64_t>(shaped.size());
  tracked.replace(shaped, marker);
  // Whatever was taken may have been cut by the screen: what is glued to it and the pieces across
  // each cut go too, and the pieces across theirs.
  for (int round = 0; round < kCutReach; ++round) {
    const std::vector<Range> markers = markedRuns(tracked);
    std::vector<Range> across = gluedFragments(tracked, markers);
    const std::vector<Range> pieces = piecesAcrossCuts(tracked, markers);
    across.insert(across.end(), pieces.begin(), pieces.end());
    if (across.empty()) break;
    across = joined(std::move(across));
    count += static_cast<int64_t>(across.size());
    tracked.replace(across, marker);
  }
  return {std::move(tracked.spans()), count};
}

OutboundRedactor::Result OutboundRedactor::cut(std::string_view whole, const Found& found, size_t begin, size_t end) {
  end = std::min(end, whole.size());
  begin = std::min(begin, end);
  Result result;
  if (begin == end) return result;
  size_t at = begin;
  for (const Span& span : found.spans) {
    if (span.end <= begin) continue;
    if (span.begin >= end) break;
    if (span.begin > at) result.text.append(whole.substr(at, span.begin - at));
    result.text.append(span.marker);
    result.redactionCount += span.replacements;
    at = std::max(at, std::min(span.end, end));
  }
  if (at < end) result.text.append(whole.substr(at, end - at));
  return result;
}

OutboundRedactor::Result OutboundRedactor::redact(std::string_view text) const {
  const Found found = find(text);
  Result result = cut(text, found, 0, text.size());
  result.redactionCount = found.count;
  return result;
}

std::optional<std::pair<size_t, size_t>> OutboundRedactor::locate(std::string_view whole, std::string_view snippet) {
  if (snippet.starts_with(kEllipsis)) snippet.remove_prefix(kEllipsis.size());
  if (snippet.ends_with(kEllipsis)) snippet.remove_suffix(kEllipsis.size());
  // The first stretch of the snippet without a highlight mark anchors it in the whole text.
  size_t anchorAt = 0;
  while (true) {
    if (snippet.substr(anchorAt).starts_with(kOpenMark)) anchorAt += kOpenMark.size();
    else if (snippet.substr(anchorAt).starts_with(kCloseMark)) anchorAt += kCloseMark.size();
    else break;
  }
  if (anchorAt >= snippet.size()) return std::nullopt;
  std::string_view anchor = snippet.substr(anchorAt, 24);
  for (const std::string_view mark : {kOpenMark, kCloseMark}) anchor = anchor.substr(0, anchor.find(mark));
  for (size_t start = whole.find(anchor); start != std::string_view::npos; start = whole.find(anchor, start + 1)) {
    size_t i = 0, j = start;
    while (i < snippet.size()) {
      if (j < whole.size() && snippet[i] == whole[j]) {
        ++i;
        ++j;
      } else if (snippet.substr(i).starts_with(kOpenMark)) {
        i += kOpenMark.size();
      } else if (snippet.substr(i).starts_with(kCloseMark)) {
        i += kCloseMark.size();
      } else {
        break;
      }
    }
    if (i == snippet.size()) return std::pair{start, j};
  }
  return std::nullopt;
}

OutboundRedactor::Result OutboundRedactor::snippet(std::string_view whole, std::string_view snippet) const {
  const Found found = find(whole);
  if (const auto at = locate(whole, snippet)) {
    Result piece = cut(whole, found, at->first, at->second);
    if (snippet.starts_with(kEllipsis)) piece.text.insert(0, kEllipsis);
    if (snippet.ends_with(kEllipsis) && snippet.size() > kEllipsis.size()) piece.text.append(kEllipsis);
    return piece;
  }
  return cut(whole, found, 0, characterStart(whole, std::min(whole.size(), snippet.size())));
}

OutboundRedactor::BlocksResult OutboundRedactor::redact(const std::vector<ContextBlock>& blocks) const {
  BlocksResult result;
  result.blocks.reserve(blocks.size());
  for (const ContextBlock& block : blocks) {
    Result cleaned;
    const auto& excerpt = block.excerpt;
    const size_t length = excerpt ? excerpt->end - std::min(excerpt->begin, excerpt->end) : 0;
    const bool shows = excerpt && excerpt->begin <= excerpt->end && excerpt->end <= excerpt->whole.size() &&
                       excerpt->at + length <= block.text.size() &&
                       std::string_view(block.text).substr(excerpt->at, length) ==
                           std::string_view(excerpt->whole).substr(excerpt->begin, length);
    if (shows) {
      const std::string_view text = block.text;
      const Result lead = redact(text.substr(0, excerpt->at));
      const Result piece = cut(excerpt->whole, find(excerpt->whole), excerpt->begin, excerpt->end);
      const Result tail = redact(text.substr(excerpt->at + length));
      cleaned = {lead.text + piece.text + tail.text, lead.redactionCount + piece.redactionCount + tail.redactionCount};
    } else {
      // Without a stored text it shows, the block's own text is all there is to clean.
      cleaned = redact(block.text);
    }
    result.redactionCount += cleaned.redactionCount;
    result.blocks.push_back({block.index, std::move(cleaned.text), block.citation});
  }
  return result;
}

}  // namespace orlume
