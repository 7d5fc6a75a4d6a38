// Finds payment-card numbers in screen text (tolerating the digit look-alikes of text
// recognition: O and o for 0, I, l and | for 1) and the card details near them (expiry dates,
// labelled security codes), replaces them with fixed markers and tells where on the frame the
// affected lines are. Pure functions over UTF-8 text; the patterns are compiled once per process
// and shared, so every function may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"

namespace orlume {

// A half-open range of byte offsets into a UTF-8 text.
struct TextRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const TextRange&) const = default;
};

struct SensitiveDetection {
  std::vector<OCRLine> lines;                   // the input lines, card data replaced by the markers
  std::vector<NormalizedRect> flaggedRegions;  // padded, merged boxes of the lines that held card data
  int64_t panCount = 0;
  int64_t adjacentCount = 0;

  bool didFindPAN() const noexcept { return panCount > 0; }
  bool operator==(const SensitiveDetection&) const = default;
};

namespace SensitiveContentDetector {

inline constexpr std::string_view panMarker = "«pan-redacted»";
inline constexpr std::string_view adjacentMarker = "«card-detail-redacted»";

// ICU regular expressions, matched without options over the whole text.
inline constexpr std::string_view digitRunRegex = "[0-9OoIl|](?:[ \\-.·]?[0-9OoIl|])*";
inline constexpr std::string_view expiryRegex = "\\b(0[1-9]|1[0-2])\\s*/\\s*(\\d{4}|\\d{2})\\b";
inline constexpr std::string_view labeledCVCRegex = "(?i)\\b(cvv|cvc|cv|cid|security code)\\b\\s*:?\\s*(\\d{3,4})\\b";

// Card numbers and card details in the lines; details are looked for only once a card number
// was found, on the card lines and on lines near them.
SensitiveDetection scan(const std::vector<OCRLine>& lines);

// The text with every card number replaced by panMarker, and how many were replaced. Expiry
// dates and security codes are left alone.
std::pair<std::string, int64_t> redactPANs(std::string_view text);
bool containsPAN(std::string_view text);
// One byte range per card number, from its first digit to just after its last, ascending.
std::vector<TextRange> panRanges(std::string_view text);

// Every expiry date, then every labelled security code, replaced by adjacentMarker; with the
// number of replacements.
std::pair<std::string, int64_t> redactCardAdjacent(std::string_view text);

// The Luhn check over ASCII digits; any other character fails.
bool luhnValid(std::string_view digits);

}  // namespace SensitiveContentDetector

}  // namespace orlume
