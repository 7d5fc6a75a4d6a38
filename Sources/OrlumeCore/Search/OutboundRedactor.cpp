#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <algorithm>

#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Search/Redaction/KeyFamilies.hpp"
#include "OrlumeCore/Search/Redaction/LabelledClauses.hpp"
#include "OrlumeCore/Search/Redaction/LabelledValues.hpp"
#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"
#include "OrlumeCore/Search/Redaction/PatternRules.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"
#include "OrlumeCore/Search/Redaction/RandomTokens.hpp"
#include "OrlumeCore/Search/Redaction/StructuredForms.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume {

using namespace redaction;

namespace {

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
    std::vector<Range> ranges = pattern.entry == &kPrivateKeyMarker
                                    ? privateKeyBlocks(pattern, tracked)
                                    : matchesOf(pattern, tracked);
    if (pattern.entry == &kLabelledSecret || pattern.entry == &kProseLabel) {
      std::vector<Range> rests = wrappedValues(tracked, ranges, pattern.entry == &kProseLabel);
      ranges.insert(ranges.end(), rests.begin(), rests.end());
      ranges = joined(std::move(ranges));
    }
    if (pattern.entry == &kBase64Run) {
      std::erase_if(ranges, [&](Range run) {
        return readsAsPath(tracked.text(), run) || isShownCommit(tracked.text(), run);
      });
    }
    count += static_cast<int64_t>(ranges.size());
    tracked.replace(ranges, marker);
    // Right after the last key family: the halves of cut prefixes, while the families' own keys
    // are markers already.
    if (pattern.entry == &keyFamilies().back()) {
      std::vector<Range> behind = keysBehindCutPrefixes(tracked);
      count += static_cast<int64_t>(behind.size());
      tracked.replace(behind, marker);
    }
  }
  // Passwords made of words and digits, before the rules that take a piece of them (a label's
  // value up to a screen's cut): their halves are joined again across it.
  std::vector<Range> made = madePasswords(tracked);
  count += static_cast<int64_t>(made.size());
  tracked.replace(made, marker);
  // Secrets by their neighbourhood (a label, a table's column) and by their shape alone.
  std::vector<Range> labelled = labelledClauses(tracked);
  std::vector<Range> wrapped = wrappedValues(tracked, labelled, true);
  labelled.insert(labelled.end(), wrapped.begin(), wrapped.end());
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

std::vector<std::string> OutboundRedactor::tableProblems() { return builtInProblems(); }

std::vector<std::string> OutboundRedactor::tableProblemLines(const std::vector<std::string>& problems) {
  std::vector<std::string> lines;
  for (const std::string& problem : problems) {
    lines.push_back("\u26A0\uFE0F redaction: " + problem + " \u2014 nothing is sent to the language model until it is mended");
  }
  return lines;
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

