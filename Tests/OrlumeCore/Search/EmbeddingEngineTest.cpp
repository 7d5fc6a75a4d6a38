// The hashing engine, the vector helpers and the way both engines read a text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingText.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume {
namespace {

float length(const std::vector<float>& v) { return std::sqrt(VectorMath::dot(v, v)); }

TEST(HashingEmbeddingEngineTest, RepeatedWordInAnyCaseAndPunctuationFillsOneElement) {
  const HashingEmbeddingEngine engine("hash-d8", 8, {});
  const std::vector<float> vector = engine.embed("Hello, hello!");
  int nonZero = 0;
  for (const float value : vector) {
    if (value != 0) {
      ++nonZero;
      EXPECT_FLOAT_EQ(value, 1.0F);
    }
  }
  EXPECT_EQ(nonZero, 1);
  EXPECT_EQ(vector[HashingEmbeddingEngine::fnv1a("hello") % 8], 1.0F);
}

TEST(HashingEmbeddingEngineTest, WordOrderDoesNotMatterAndVectorsHaveUnitLength) {
  const HashingEmbeddingEngine engine("hash-d64", 64, {});
  const std::vector<float> a = engine.embed("  quarterly numbers went up\n");
  EXPECT_EQ(a, engine.embed("up went numbers quarterly"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NEAR(length(a), 1.0F, 1e-6);
}

TEST(HashingEmbeddingEngineTest, TextWithoutLettersOrNumbersGivesTheZeroVector) {
  const HashingEmbeddingEngine engine("hash-d4", 4, {});
  EXPECT_EQ(engine.embed("?!… --"), std::vector<float>(4, 0.0F));
}

TEST(HashingEmbeddingEngineTest, BlankTextFailsOnBothEndsTrimmed) {
  const HashingEmbeddingEngine engine("hash-d4", 4, {{"", {1, 0, 0, 0}}});
  for (const char* blank : {"", " \n\t\r ", "\u00A0\u2003"}) {
    try {
      engine.embed(blank);
      ADD_FAILURE() << "embedded a blank text";
    } catch (const EmbeddingError& error) {
      EXPECT_EQ(error.code(), EmbeddingError::Code::emptyText);
      EXPECT_STREQ(error.what(), "cannot embed empty text");
    }
  }
}

TEST(HashingEmbeddingEngineTest, OverridesAreExactAndChecked) {
  const HashingEmbeddingEngine engine("hash-d2", 2, {{"Pinned", {3, 4}}, {"wrong", {1, 2, 3}}});
  EXPECT_EQ(engine.embed("  Pinned \n"), (std::vector<float>{0.6F, 0.8F}));
  EXPECT_NE(engine.embed("pinned"), (std::vector<float>{0.6F, 0.8F}));  // case-sensitive
  try {
    engine.embed("wrong");
    ADD_FAILURE() << "an override of the wrong length was returned";
  } catch (const EmbeddingError& error) {
    EXPECT_EQ(error.code(), EmbeddingError::Code::dimensionMismatch);
    EXPECT_STREQ(error.what(), "embedding dimension mismatch: expected 2, got 3");
  }
}

TEST(HashingEmbeddingEngineTest, DimensionBelowOneIsRejected) {
  EXPECT_THROW(HashingEmbeddingEngine("hash-d0", 0, {}), std::invalid_argument);
  EXPECT_THROW(HashingEmbeddingEngine("hash-dneg", -3, {}), std::invalid_argument);
}

TEST(HashingEmbeddingEngineTest, Fnv1aIsThePublishedHash) {
  EXPECT_EQ(HashingEmbeddingEngine::fnv1a(""), 14695981039346656037ULL);
  EXPECT_EQ(HashingEmbeddingEngine::fnv1a("a"), 0xAF63DC4C8601EC8CULL);
}

TEST(EmbeddingErrorTest, ModelUnavailableNamesTheReason) {
  EXPECT_STREQ(EmbeddingError::modelUnavailable("no data").what(), "embedding model unavailable: no data");
}

TEST(VectorMathTest, NormalizedLeavesZeroEmptyAndNotANumberAlone) {
  EXPECT_EQ(VectorMath::normalized(std::vector<float>{0, 0, 0}), (std::vector<float>{0, 0, 0}));
  EXPECT_TRUE(VectorMath::normalized(std::vector<float>{}).empty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(VectorMath::normalized(std::vector<float>{nan, 1})[0]));
  EXPECT_EQ(VectorMath::normalized(std::vector<float>{3, 4}), (std::vector<float>{0.6F, 0.8F}));
}

TEST(VectorMathTest, BlobIsLittleEndianFloats) {
  EXPECT_EQ(VectorMath::blob(std::vector<float>{1.0F}), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
}

TEST(VectorMathTest, DotUsesTheShorterLength) {
  EXPECT_FLOAT_EQ(VectorMath::dot(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5}), 14.0F);
}

TEST(EmbeddingTextTest, WordsAreLowerCasedLetterAndNumberRuns) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Q3 budget-review: 12.5%", {"q3", "budget", "review", "12", "5"}},
      {"Ärger über Straße", {"ärger", "über", "straße"}},
      {"cafe\u0301 ΣΟΦΙΑ", {"cafe\u0301", "σοφια"}},  // the combining accent stays with its letter
      {"日本語のテキスト", {"日本語のテキスト"}},
      {"bad\xFFutf8", {"bad", "utf8"}},
      {"... --- !!!", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(EmbeddingText::words(c.text), c.words) << c.text;
}

TEST(EmbeddingTextTest, TrimmedDropsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(EmbeddingText::trimmed("\u2003 a b \n\r\u00A0"), "a b");
  EXPECT_EQ(EmbeddingText::trimmed(" \n "), "");
}

}  // namespace
}  // namespace orlume
