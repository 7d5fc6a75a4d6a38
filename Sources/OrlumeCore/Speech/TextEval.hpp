// Text normalisation and the error rates that score recognised text against a reference: the
// hallucination gate compares stock phrases in normalised form, and evaluations score
// transcription and OCR with the rates (0 is a perfect match after normalisation; a rate is a
// fraction of the reference length and can exceed 1). Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlume::TextEval {

// Lower-cased; letters, marks and digits kept; each run of white space (also across dropped
// punctuation) one space; punctuation and symbols dropped without a trace; trimmed.
// "  Hello,   World! " gives "hello world", "don't" gives "dont", "a - b" gives "a b".
std::string normalize(std::string_view text);

// Edit distance over user-perceived characters of both normalised texts (spaces count), over
// the reference's length. An empty reference: 0 when the hypothesis is empty too, else 1.
double characterErrorRate(std::string_view reference, std::string_view hypothesis);

// Edit distance over the words (split at spaces) of both normalised texts, over the number of
// reference words. No reference words: 0 when the hypothesis has none either, else 1.
double wordErrorRate(std::string_view reference, std::string_view hypothesis);

// The edit distance with unit costs (insertion, deletion, substitution of unequal elements).
template <class T>
int64_t levenshtein(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.empty()) return static_cast<int64_t>(b.size());
  if (b.empty()) return static_cast<int64_t>(a.size());
  std::vector<int64_t> previous(b.size() + 1);
  std::vector<int64_t> current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int64_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace orlume::TextEval
