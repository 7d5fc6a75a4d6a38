#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"

namespace orlume {

namespace {

// In this order: each runs on what the ones before it left, so an assignment whose value a
// key pattern already replaced is still caught whole by the assignment pattern. The key forms
// whose bodies may hold "-" or "_" come first and each is tied to its family's full prefix:
// a body of letters, digits, hyphens and underscores after a bare "sk-" would also match
// hyphenated prose ("risk-and-reward-...").
constexpr std::array<std::string_view, 14> kCredentialPatterns{
    "sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{20,}",                    // model-vendor project, service and admin keys
    "sk-ant-[a-z]+[0-9]{2}-[A-Za-z0-9_-]{20,}",                        // model-vendor keys with a versioned kind
    "sk-[A-Za-z0-9]{16,}",                                              // model-vendor secret keys
    "[sr]k_(?:live|test)_[A-Za-z0-9]{24,}",                             // payment-service secret and restricted keys
    "github_pat_[A-Za-z0-9_]{22,}",                                     // fine-grained source-hosting tokens
    "AIza[A-Za-z0-9_-]{35}",                                            // cloud-platform API keys
    "glpat-[A-Za-z0-9_-]{20,}",                                         // code-hosting personal access tokens
    "AKIA[A-Z0-9]{16}",                                                 // cloud access-key ids
    "gh[pousr]_[A-Za-z0-9]{20,}",                                       // source-hosting tokens
    "xox[abprs]-[A-Za-z0-9-]{10,}",                                     // chat-workspace tokens
    "eyJ[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}",  // signed web tokens
    "-----BEGIN [A-Z ]*PRIVATE KEY-----",                               // PEM private-key marker line
    "(?i)(password|passwd|secret|token|api[_-]?key)\\s*[:=]\\s*\\S+",   // credential assignments
    "[A-Za-z0-9+/]{40,}={0,2}",                                         // long base64 runs
};

using PatternList = std::vector<std::unique_ptr<icu::RegexPattern>>;

const PatternList& credentialPatterns() {
  static const PatternList patterns = [] {
    PatternList compiled;
    for (const std::string_view source : kCredentialPatterns) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError{};
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))), 0,
          parseError, status));
      // A pattern the engine refuses only narrows what is caught; the others still run.
      if (U_SUCCESS(status) && pattern) compiled.push_back(std::move(pattern));
    }
    return compiled;
  }();
  return patterns;
}

// Every match of `pattern` in `text` replaced by `marker`; the number of matches.
int64_t replaceAll(const icu::RegexPattern& pattern, icu::UnicodeString& text, const icu::UnicodeString& marker) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) return 0;
  icu::UnicodeString output;
  int32_t copiedUpTo = 0;
  int64_t count = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    output.append(text, copiedUpTo, start - copiedUpTo);
    output.append(marker);
    copiedUpTo = end;
    ++count;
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
  for (const auto& pattern : credentialPatterns()) credentials += replaceAll(*pattern, current, markerText);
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
