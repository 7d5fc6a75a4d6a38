// How well recognised text matches what was on the screen: the character error rate, edit
// distance (insertions, deletions, substitutions of bytes) over the length of the true text.
// Lines are compared as one text joined by newlines, in the order given. Header-only so
// benchmarks can use it without the test framework. Pure functions.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/OCRLine.hpp"

namespace orlume::testing {

inline size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

inline std::string joinedLines(const std::vector<OCRLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return joinedLines(texts);
}

// Edits needed to turn the read text into the expected one, per expected character: 0 for a
// perfect reading; may exceed 1 when far more text was read than was there.
inline double characterErrorRate(const std::string& expected, const std::string& read) {
  if (expected.empty()) return read.empty() ? 0.0 : 1.0;
  return static_cast<double>(editDistance(expected, read)) / static_cast<double>(expected.size());
}

inline double characterErrorRate(const std::vector<std::string>& truth, const std::vector<OCRLine>& recognised) {
  return characterErrorRate(joinedLines(truth), joinedLines(recognised));
}

}  // namespace orlume::testing
