#include "OrlumeCore/Speech/TextEval.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(TextEvalTest, Normalize) {
  const struct {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"  Hello,   World! ", "hello world"},
      {"don't", "dont"},
      {"a-b", "ab"},
      {"a - b", "a b"},
      {"a\t\n b", "a b"},
      {"a ,  , b", "a b"},  // white space across dropped punctuation stays one space
      {"", ""},
      {" \n\t ", ""},
      {"...!?", ""},
      {"ÉCOLE Über straße", "école über straße"},
      {"Café 42", "café 42"},
      {"e\u0301t\u00e9", "e\u0301t\u00e9"},   // combining marks are kept
      {"♪ la la ♪", "la la"},
      {"100% sure", "100 sure"},
      {"x\u00a0y\u2028z", "x y z"},  // no-break space and line separator are white space
  };
  for (const auto& c : cases) EXPECT_EQ(TextEval::normalize(c.text), c.normalized) << c.text;
}

TEST(TextEvalTest, Levenshtein) {
  using Chars = std::vector<char>;
  const struct {
    Chars a, b;
    int64_t distance;
  } cases[] = {
      {{}, {}, 0},
      {{}, {'a', 'b'}, 2},
      {{'a', 'b', 'c'}, {}, 3},
      {{'a', 'b', 'c'}, {'a', 'b', 'c'}, 0},
      {{'a', 'b', 'c'}, {'a', 'b', 'd'}, 1},
      {{'k', 'i', 't', 't', 'e', 'n'}, {'s', 'i', 't', 't', 'i', 'n', 'g'}, 3},
      {{'a', 'b'}, {'b', 'a'}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextEval::levenshtein(c.a, c.b), c.distance);
    EXPECT_EQ(TextEval::levenshtein(c.b, c.a), c.distance);
  }
  EXPECT_EQ(TextEval::levenshtein(std::vector<std::string>{"the", "cat"}, std::vector<std::string>{"the", "dog"}), 1);
}

TEST(TextEvalTest, ErrorRates) {
  const struct {
    const char* reference;
    const char* hypothesis;
    double cer;
    double wer;
  } cases[] = {
      {"the cat sat", "the cat sat down", 5.0 / 11, 1.0 / 3},
      {"abc", "abd", 1.0 / 3, 1.0},
      {"Hi!", "hi", 0, 0},
      {"", "", 0, 0},
      {"", "...", 0, 0},  // nothing survives normalisation on either side
      {"", "a", 1, 1},
      {"!!", "word", 1, 1},
      {"ab", "", 1, 1},
      {"a", "xyz", 3, 1},  // rates can exceed 1: three edits over one reference character
      {"one two", "one two three four", 11.0 / 7, 1},
      {"café", "cafe", 0.25, 1},  // an accented letter is one character
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TextEval::characterErrorRate(c.reference, c.hypothesis), c.cer)
        << c.reference << " / " << c.hypothesis;
    EXPECT_DOUBLE_EQ(TextEval::wordErrorRate(c.reference, c.hypothesis), c.wer) << c.reference << " / " << c.hypothesis;
  }
}

}  // namespace
}  // namespace orlume
