#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/OCRRegions.hpp"

namespace orlume {
namespace {

namespace scd = SensitiveContentDetector;
const std::string P(scd::panMarker);
const std::string D(scd::adjacentMarker);

TEST(SensitiveContentDetector, MarkersAreTheFixedTexts) {
  EXPECT_EQ(scd::panMarker.size(), 16u);
  EXPECT_EQ(scd::adjacentMarker.size(), 24u);
  EXPECT_EQ(scd::panMarker, "\u00ABpan-redacted\u00BB");
}

TEST(SensitiveContentDetector, RedactsCardNumbersInScreenText) {
  struct Case {
    std::string text;
    std::string expected;
    int64_t count;
  };
  const std::vector<Case> cases = {
      {"Card 4111 1111 1111 1111 on file", "Card " + P + " on file", 1},
      {"4111-1111-1111-1111", P, 1},
      {"4111.1111.1111.1111", P, 1},
      {"pay 4111111111111111.", "pay " + P + ".", 1},
      {"4O12 8888 8888 1881", P, 1},          // O for 0
      {"4111 l111 1111 1111", P, 1},          // l for 1
      {"4111 |111 1111 III1", P, 1},          // | and I for 1
      {"amex 3782 822463 10005!", "amex " + P + "!", 1},
      {"5555555555554444 and 6011111111111117", P + " and " + P, 2},
      {"4111111111119", P, 1},                // 13 digits
      {"card 6304000000000000018 ok", "card " + P + " ok", 1},  // 19 digits, the longest there is
      {"6304 0000 0000 0000 018", P, 1},
      // 19 digits whose first 16 pass the check too: the whole number goes, not a 16-digit part
      {"4111 1111 1111 1111 003", P, 1},
      {"4111111111111111003", P, 1},
      {"Order 12 4111 1111 1111 1111", "Order 12 " + P, 1},
      {"4111 1111 1111 1111, 12/27", P + ", 12/27", 1},  // details are not touched here
      {"CVV: 123", "CVV: 123", 0},
      {"4111 1111 1111 1112", "4111 1111 1111 1112", 0},  // fails the Luhn check
      {"1111111111111117", "1111111111111117", 0},        // valid, but no card starts with 1
      {"7111111111111114", "7111111111111114", 0},
      {"8111111111111112", "8111111111111112", 0},
      {"9111111111111110", "9111111111111110", 0},
      {"0111111111111119", "0111111111111119", 0},
      {"411111111111", "411111111111", 0},                  // 12 digits
      {"41111111111111111115", "41111111111111111115", 0},  // 20 digits in one group
      {"4111 1111 -1111 1111", "4111 1111 -1111 1111", 0},  // two separators end the run
      {"4111  1111 1111 1111", "4111  1111 1111 1111", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const auto [text, count] = scd::redactPANs(c.text);
    EXPECT_EQ(text, c.expected) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(scd::containsPAN(c.text), c.count > 0) << c.text;
  }
}

TEST(SensitiveContentDetector, RangesCoverDigitsAndInnerSeparatorsAsBytes) {
  EXPECT_EQ(scd::panRanges("x 4111 1111 1111 1111 y"), (std::vector<TextRange>{{2, 21}}));
  // Middle dots are two bytes each; the ranges stay on the original bytes.
  const std::string dotted = "Nº 4111·1111·1111·1111 ✓ 5555 5555 5555 4444";
  const auto ranges = scd::panRanges(dotted);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(dotted.substr(ranges[0].begin, ranges[0].end - ranges[0].begin), "4111·1111·1111·1111");
  EXPECT_EQ(dotted.substr(ranges[1].begin, ranges[1].end - ranges[1].begin), "5555 5555 5555 4444");
  // Invalid UTF-8 around a number survives byte for byte.
  EXPECT_EQ(scd::redactPANs("\xff" "4111111111111111\xfe").first, "\xff" + P + "\xfe");
}

TEST(SensitiveContentDetector, RedactsExpiryDatesThenLabelledCodes) {
  struct Case {
    std::string text;
    std::string expected;
    int64_t count;
  };
  const std::vector<Case> cases = {
      {"exp 12/27", "exp " + D, 1},
      {"valid 01 / 2030 and 02/31", "valid " + D + " and " + D, 2},
      {"13/27", "13/27", 0},
      {"CVV: 123", D, 1},
      {"security code 4567", D, 1},
      {"Cvc123", "Cvc123", 0},  // no word boundary between label and digits
      {"cid:  987 rest", D + " rest", 1},
      {"cvv 12", "cvv 12", 0},
      {"exp 09/26 cvc 321", "exp " + D + " " + D, 2},
  };
  for (const Case& c : cases) {
    const auto [text, count] = scd::redactCardAdjacent(c.text);
    EXPECT_EQ(text, c.expected) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(SensitiveContentDetector, LuhnCheck) {
  EXPECT_TRUE(scd::luhnValid("4111111111111111"));
  EXPECT_TRUE(scd::luhnValid("378282246310005"));
  EXPECT_FALSE(scd::luhnValid("4111111111111112"));
  EXPECT_FALSE(scd::luhnValid("41111111x1111111"));
}

void expectNear(const NormalizedRect& actual, const NormalizedRect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

OCRLine boxed(std::string text, double y, double height = 0.02) {
  return OCRLine(std::move(text), 0.9f, NormalizedRect{0.1, y, 0.5, height});
}

TEST(SensitiveContentDetector, ScanRedactsDetailsOnlyNearCardLines) {
  const std::vector<OCRLine> lines = {
      boxed("Visa 4111 1111 1111 1111, 12/27", 0.5),
      boxed("CVV: 123", 0.44),      // 3 line heights below: near
      boxed("cvc 456", 0.40),       // 5 heights: not near
      boxed("due 03/25 or 04/25", 0.52),
      boxed("nothing here", 0.51),
  };
  const SensitiveDetection d = scd::scan(lines);
  EXPECT_EQ(d.panCount, 1);
  EXPECT_EQ(d.adjacentCount, 4);
  ASSERT_EQ(d.lines.size(), 5u);
  EXPECT_EQ(d.lines[0].text, "Visa " + P + ", " + D);
  EXPECT_EQ(d.lines[1].text, D);
  EXPECT_EQ(d.lines[2].text, "cvc 456");
  EXPECT_EQ(d.lines[3].text, "due " + D + " or " + D);
  EXPECT_EQ(d.lines[4], lines[4]);
  EXPECT_EQ(d.lines[0].boundingBox, lines[0].boundingBox);
  EXPECT_TRUE(d.didFindPAN());
  // Lines 0, 1 and 3 were flagged; the padded boxes of 0 and 3 meet and merge.
  ASSERT_EQ(d.flaggedRegions.size(), 2u);
  expectNear(d.flaggedRegions[0], {0.09, 0.49, 0.52, 0.06});
  expectNear(d.flaggedRegions[1], {0.09, 0.43, 0.52, 0.04});
}

// A recognised line with the box of each word, placed left to right from `left`: each word is
// `width` wide with `gap` between words, except where a word is given a left edge of its own.
OCRLine worded(const std::vector<std::pair<std::string, double>>& words, double y, double height = 0.02) {
  OCRLine line("", 0.9f, std::nullopt);
  double right = 0;
  for (const auto& [word, left] : words) {
    if (!line.text.empty()) line.text += ' ';
    const double width = 0.008 * static_cast<double>(word.size());
    line.words.push_back({line.text.size(), line.text.size() + word.size(), {left, y, width, height}});
    line.text += word;
    right = left + width;
  }
  line.boundingBox = NormalizedRect{words.front().second, y, right - words.front().second, height};
  return line;
}

// Text recognition reads two windows side by side as one line when their text stands at the
// same height: only the words of the card data are pixelated, never the neighbour's words.
TEST(SensitiveContentDetector, ScanFlagsOnlyTheWordsOfCardDataOnALineAcrossTwoWindows) {
  const std::vector<OCRLine> lines = {
      // Left window: a card form; right window (from 0.55): the notes of a meeting.
      worded({{"Card", 0.05}, {"4111", 0.10}, {"1111", 0.14}, {"1111", 0.18}, {"1111", 0.22},
              {"Standup", 0.55}, {"notes", 0.62}, {"for", 0.67}, {"Thursday", 0.70}},
             0.5),
      worded({{"CVV", 0.05}, {"123", 0.09}, {"Release", 0.55}, {"checklist", 0.62}}, 0.47),
  };
  const SensitiveDetection d = scd::scan(lines);
  EXPECT_EQ(d.panCount, 1);
  EXPECT_EQ(d.adjacentCount, 1);
  EXPECT_EQ(d.lines[0].text, "Card " + P + " Standup notes for Thursday");
  EXPECT_EQ(d.lines[1].text, D + " Release checklist");
  EXPECT_TRUE(d.lines[0].words.empty()) << "word places of the recognised text do not fit the redacted one";
  // The card's four groups from 0.10 to 0.252 and the code's words from 0.05 to 0.114, over
  // their lines' heights, padded by half a line height; the two padded boxes meet and merge.
  ASSERT_EQ(d.flaggedRegions.size(), 1u);
  expectNear(d.flaggedRegions[0], {0.04, 0.46, 0.222, 0.07});
  EXPECT_LT(d.flaggedRegions[0].maxX(), 0.55);

  // The card's expiry date and code on the number's own line, apart from it and from each other
  // in the form: each is pixelated over its own words, and the notes beside them stay readable.
  const SensitiveDetection sameLine = scd::scan({worded(
      {{"4111", 0.10}, {"1111", 0.14}, {"1111", 0.18}, {"1111", 0.22}, {"12/27", 0.30}, {"CVV", 0.38}, {"123", 0.41},
       {"Standup", 0.55}, {"notes", 0.62}},
      0.5)});
  EXPECT_EQ(sameLine.panCount, 1);
  EXPECT_EQ(sameLine.adjacentCount, 2);
  EXPECT_EQ(sameLine.lines[0].text, P + " " + D + " " + D + " Standup notes");
  ASSERT_EQ(sameLine.flaggedRegions.size(), 3u);
  expectNear(sameLine.flaggedRegions[0], {0.09, 0.49, 0.172, 0.04});  // the number, 0.10 to 0.252
  expectNear(sameLine.flaggedRegions[1], {0.29, 0.49, 0.06, 0.04});   // the date, 0.30 to 0.34
  expectNear(sameLine.flaggedRegions[2], {0.37, 0.49, 0.074, 0.04});  // "CVV 123", 0.38 to 0.434

  // A card number whose words are not all known takes the whole line, as a line without words.
  OCRLine partlyKnown = lines[0];
  partlyKnown.words.resize(1);  // only "Card"
  const SensitiveDetection whole = scd::scan({partlyKnown});
  ASSERT_EQ(whole.flaggedRegions.size(), 1u);
  expectNear(whole.flaggedRegions[0], OCRRegions::padded(*partlyKnown.boundingBox, 0.5));
}

TEST(SensitiveContentDetector, ScanWithoutCardsOrBoxes) {
  const std::vector<OCRLine> noCard = {boxed("exp 12/27", 0.5), boxed("CVV 123", 0.5)};
  EXPECT_EQ(scd::scan(noCard), (SensitiveDetection{noCard, {}, 0, 0}));
  EXPECT_EQ(scd::scan({}), SensitiveDetection{});

  // Accessibility lines have no boxes: every other line counts as near, and no region results.
  const std::vector<OCRLine> ax = {OCRLine("5555 5555 5555 4444", 1.0f), OCRLine("exp 10/29", 1.0f),
                                   OCRLine("far away cvv 999", 1.0f)};
  const SensitiveDetection d = scd::scan(ax);
  EXPECT_EQ(d.panCount, 1);
  EXPECT_EQ(d.adjacentCount, 2);
  EXPECT_EQ(d.lines[2].text, "far away " + D);
  EXPECT_TRUE(d.flaggedRegions.empty());
}

TEST(OCRRegions, PaddingClipsAndMergingJoinsMeetingBoxes) {
  const NormalizedRect grown = OCRRegions::padded({0.02, 0.5, 0.3, 0.1}, 0.5);
  EXPECT_NEAR(grown.minX(), 0.0, 1e-12);  // clipped at the left edge
  EXPECT_NEAR(grown.maxX(), 0.37, 1e-12);
  EXPECT_NEAR(grown.minY(), 0.45, 1e-12);
  EXPECT_NEAR(grown.maxY(), 0.65, 1e-12);
  EXPECT_TRUE(OCRRegions::padded({2, 2, 0.1, 0.1}, 0.5).isNull());

  const auto merged = OCRRegions::merged({{0.0, 0.0, 0.1, 0.1},
                                          {0.8, 0.8, 0.1, 0.1},
                                          NormalizedRect::null(),
                                          {0.3, 0.3, 0, 0.2},
                                          {0.05, 0.05, 0.1, 0.1},
                                          {0.85, 0.0, 0.1, 0.85}});
  ASSERT_EQ(merged.size(), 2u);
  expectNear(merged[0], {0.0, 0.0, 0.15, 0.15});
  expectNear(merged[1], {0.8, 0.0, 0.15, 0.9});

  const std::vector<OCRLine> lines = {boxed("a", 0.1), OCRLine("no box", 1.0f), boxed("b", 0.9)};
  EXPECT_EQ(OCRRegions::normalizedRegions({2, 1, 7}, lines, 0).size(), 1u);
  EXPECT_EQ(OCRRegions::normalizedRegions({0, 2}, lines, 0.5).size(), 2u);
}

}  // namespace
}  // namespace orlume
