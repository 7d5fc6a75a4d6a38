#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "OrlumeCore/Capture/OCRRegions.hpp"

namespace orlume {

namespace {

// A UTF-8 text as ICU sees it, with the byte offset of every UTF-16 unit so that matches map back
// onto the original bytes exactly. Invalid bytes read as U+FFFD, one per byte.
struct Utf16Text {
  icu::UnicodeString units;
  std::vector<size_t> byteOffset;  // one per unit, plus the text's length at the end

  explicit Utf16Text(std::string_view text) {
    byteOffset.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
      const auto lead = static_cast<uint8_t>(text[i]);
      UChar32 cp = 0xFFFD;
      size_t length = 1;
      auto continuation = [&](size_t k) {
        return i + k < text.size() && (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
      };
      auto bits = [&](size_t k) { return static_cast<UChar32>(static_cast<uint8_t>(text[i + k]) & 0x3F); };
      if (lead < 0x80) {
        cp = lead;
      } else if (lead >= 0xC2 && lead < 0xE0 && continuation(1)) {
        cp = ((lead & 0x1F) << 6) | bits(1);
        length = 2;
      } else if (lead >= 0xE0 && lead < 0xF0 && continuation(1) && continuation(2)) {
        const UChar32 value = ((lead & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        if (value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) cp = value, length = 3;
      } else if (lead >= 0xF0 && lead < 0xF5 && continuation(1) && continuation(2) && continuation(3)) {
        const UChar32 value = ((lead & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        if (value >= 0x10000 && value <= 0x10FFFF) cp = value, length = 4;
      }
      const int32_t before = units.length();
      units.append(cp);
      for (int32_t k = before; k < units.length(); ++k) byteOffset.push_back(i);
      i += length;
    }
    byteOffset.push_back(text.size());
  }

  size_t bytesAt(int32_t unitIndex) const { return byteOffset[static_cast<size_t>(unitIndex)]; }
};

std::unique_ptr<icu::RegexPattern> compile(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))), 0,
      parseError, status));
  if (U_FAILURE(status) || !pattern) {
    throw std::logic_error("card pattern does not compile: " + std::string(u_errorName(status)));
  }
  return pattern;
}

const icu::RegexPattern& digitRunPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(SensitiveContentDetector::digitRunRegex);
  return *pattern;
}
const icu::RegexPattern& expiryPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(SensitiveContentDetector::expiryRegex);
  return *pattern;
}
const icu::RegexPattern& labeledCVCPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(SensitiveContentDetector::labeledCVCRegex);
  return *pattern;
}

// Every match of `pattern` in `text`, as byte ranges, in order.
std::vector<TextRange> matchRanges(const icu::RegexPattern& pattern, const Utf16Text& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text.units, status));
  if (U_FAILURE(status)) throw std::runtime_error("card pattern matcher failed: " + std::string(u_errorName(status)));
  std::vector<TextRange> ranges;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    ranges.push_back({text.bytesAt(start), text.bytesAt(end)});
  }
  if (U_FAILURE(status)) throw std::runtime_error("card pattern search failed: " + std::string(u_errorName(status)));
  return ranges;
}

// Replaces the ranges (ascending, disjoint) from the last to the first.
std::string replaceRanges(std::string_view text, const std::vector<TextRange>& ranges, std::string_view marker) {
  std::string result(text);
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) result.replace(it->begin, it->end - it->begin, marker);
  return result;
}

struct DigitGroup {
  std::string digits;
  int32_t firstUnit = 0;  // UTF-16 index of the first digit
  int32_t lastUnit = 0;   // UTF-16 index of the last digit
};

struct Window {
  size_t first;
  size_t last;
  size_t digitCount;
};

std::vector<TextRange> panRangesIn(const Utf16Text& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(digitRunPattern().matcher(text.units, status));
  if (U_FAILURE(status)) throw std::runtime_error("card pattern matcher failed: " + std::string(u_errorName(status)));

  std::vector<TextRange> ranges;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;

    std::vector<DigitGroup> groups;
    size_t totalDigits = 0;
    bool groupOpen = false;
    for (int32_t i = start; i < end; ++i) {
      const char16_t unit = text.units.charAt(i);
      char digit = 0;
      if (unit >= u'0' && unit <= u'9') digit = static_cast<char>(unit);
      else if (unit == u'O' || unit == u'o') digit = '0';
      else if (unit == u'I' || unit == u'l' || unit == u'|') digit = '1';
      if (digit == 0) {
        groupOpen = false;
        continue;
      }
      if (!groupOpen) {
        groups.push_back({{}, i, i});
        groupOpen = true;
      }
      groups.back().digits.push_back(digit);
      groups.back().lastUnit = i;
      ++totalDigits;
    }
    if (totalDigits < 13) continue;

    std::vector<Window> windows;
    for (size_t k = 0; k < groups.size(); ++k) {
      size_t count = 0;
      for (size_t l = k; l < groups.size(); ++l) {
        count += groups[l].digits.size();
        if (count > 19) break;
        if (count >= 13) windows.push_back({k, l, count});
      }
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window& a, const Window& b) { return a.digitCount > b.digitCount; });

    std::vector<bool> used(groups.size(), false);
    for (const Window& window : windows) {
      if (std::any_of(used.begin() + static_cast<std::ptrdiff_t>(window.first),
                      used.begin() + static_cast<std::ptrdiff_t>(window.last) + 1, [](bool u) { return u; })) {
        continue;
      }
      std::string digits;
      for (size_t g = window.first; g <= window.last; ++g) digits += groups[g].digits;
      if (digits.front() < '2' || digits.front() > '6' || !SensitiveContentDetector::luhnValid(digits)) continue;
      for (size_t g = window.first; g <= window.last; ++g) used[g] = true;
      ranges.push_back({text.bytesAt(groups[window.first].firstUnit), text.bytesAt(groups[window.last].lastUnit + 1)});
    }
  }
  if (U_FAILURE(status)) throw std::runtime_error("card pattern search failed: " + std::string(u_errorName(status)));
  std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
  return ranges;
}

// Whether `line` stands near enough to a card line that its dates and codes are card details:
// vertically within 4 line heights, centre to centre. Without boxes nearness cannot be told, so
// it is assumed.
bool isNearCardLine(const OCRLine& line, const std::vector<size_t>& cardLines, const std::vector<OCRLine>& lines) {
  if (!line.boundingBox) return true;
  for (const size_t index : cardLines) {
    const auto& cardBox = lines[index].boundingBox;
    if (!cardBox) return true;
    const double distance = std::abs(line.boundingBox->midY() - cardBox->midY());
    if (distance < 4 * std::max(line.boundingBox->absHeight(), cardBox->absHeight())) return true;
  }
  return false;
}

// The card details of a text (expiry dates, labelled security codes) as byte ranges.
std::vector<TextRange> cardDetailRanges(std::string_view text) {
  const Utf16Text units(text);
  std::vector<TextRange> ranges = matchRanges(expiryPattern(), units);
  const std::vector<TextRange> codes = matchRanges(labeledCVCPattern(), units);
  ranges.insert(ranges.end(), codes.begin(), codes.end());
  return ranges;
}

// Where the card data of one line lies on the frame. A recognised line may run across two
// windows side by side, so each range takes the words it touches, across their width and over
// the line's full height; the whole line only when its words are not known or a range touches
// none of them (too much pixelated rather than a card number left readable).
void addCardBoxes(const OCRLine& line, const std::vector<TextRange>& ranges, std::vector<NormalizedRect>& boxes) {
  if (!line.boundingBox) return;
  const NormalizedRect& whole = *line.boundingBox;
  for (const TextRange& range : ranges) {
    std::optional<NormalizedRect> words;
    for (const OCRWord& word : line.words) {
      if (word.byteStart >= range.end || word.byteEnd <= range.begin) continue;
      words = words ? words->unionWith(word.box) : word.box;
    }
    if (!words) {
      boxes.push_back(whole);
      return;
    }
    boxes.push_back(NormalizedRect{words->minX(), whole.minY(), words->absWidth(), whole.absHeight()});
  }
}

}  // namespace

std::vector<TextRange> SensitiveContentDetector::panRanges(std::string_view text) {
  return panRangesIn(Utf16Text(text));
}

bool SensitiveContentDetector::containsPAN(std::string_view text) { return !panRanges(text).empty(); }

std::pair<std::string, int64_t> SensitiveContentDetector::redactPANs(std::string_view text) {
  const std::vector<TextRange> ranges = panRanges(text);
  if (ranges.empty()) return {std::string(text), 0};
  return {replaceRanges(text, ranges, panMarker), static_cast<int64_t>(ranges.size())};
}

std::pair<std::string, int64_t> SensitiveContentDetector::redactCardAdjacent(std::string_view text) {
  std::string current(text);
  int64_t count = 0;
  for (const icu::RegexPattern* pattern : {&expiryPattern(), &labeledCVCPattern()}) {
    const std::vector<TextRange> ranges = matchRanges(*pattern, Utf16Text(current));
    if (ranges.empty()) continue;
    count += static_cast<int64_t>(ranges.size());
    current = replaceRanges(current, ranges, adjacentMarker);
  }
  return {std::move(current), count};
}

bool SensitiveContentDetector::luhnValid(std::string_view digits) {
  int sum = 0;
  size_t position = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++position) {
    if (*it < '0' || *it > '9') return false;
    int value = *it - '0';
    if (position % 2 == 1) {
      value *= 2;
      if (value > 9) value -= 9;
    }
    sum += value;
  }
  return sum % 10 == 0;
}

SensitiveDetection SensitiveContentDetector::scan(const std::vector<OCRLine>& lines) {
  SensitiveDetection detection;
  if (lines.empty()) return detection;

  std::vector<OCRLine> output = lines;
  std::vector<size_t> panLines;
  // Per flagged line, the byte ranges of its card data in the text as recognised.
  std::vector<std::pair<size_t, std::vector<TextRange>>> flagged;
  int64_t panCount = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<TextRange> ranges = panRanges(lines[i].text);
    if (ranges.empty()) continue;
    output[i].text = replaceRanges(lines[i].text, ranges, panMarker);
    panLines.push_back(i);
    panCount += static_cast<int64_t>(ranges.size());
    flagged.emplace_back(i, std::move(ranges));
  }
  if (panCount == 0) {
    detection.lines = lines;
    return detection;
  }

  int64_t adjacentCount = 0;
  for (auto& [i, ranges] : flagged) {
    auto [text, count] = redactCardAdjacent(output[i].text);
    if (count > 0) {
      output[i].text = std::move(text);
      adjacentCount += count;
      const std::vector<TextRange> details = cardDetailRanges(lines[i].text);
      ranges.insert(ranges.end(), details.begin(), details.end());
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::find(panLines.begin(), panLines.end(), i) != panLines.end()) continue;
    if (!isNearCardLine(lines[i], panLines, lines)) continue;
    auto [text, count] = redactCardAdjacent(output[i].text);
    if (count > 0) {
      output[i].text = std::move(text);
      adjacentCount += count;
      flagged.emplace_back(i, cardDetailRanges(lines[i].text));
    }
  }
  std::sort(flagged.begin(), flagged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<NormalizedRect> boxes;
  for (const auto& [i, ranges] : flagged) addCardBoxes(lines[i], ranges, boxes);
  for (NormalizedRect& box : boxes) box = OCRRegions::padded(box, 0.5);
  detection.flaggedRegions = OCRRegions::merged(std::move(boxes));
  // The word places belong to the text as recognised, not to the redacted one.
  for (const auto& [i, ranges] : flagged) output[i].words.clear();
  detection.lines = std::move(output);
  detection.panCount = panCount;
  detection.adjacentCount = adjacentCount;
  return detection;
}

}  // namespace orlume
