// How far recognised text is from the text drawn: edit distance and character error rate over
// lines joined with line breaks. Header-only so benchmarks can use it without the test framework.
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

inline std::string joinedText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

inline std::string joinedText(const std::vector<OCRLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line.text;
  return text;
}

// Edits needed to turn the read text into the expected one, per expected character.
inline double characterErrorRate(const std::string& expected, const std::string& read) {
  return expected.empty() ? (read.empty() ? 0.0 : 1.0)
                          : static_cast<double>(editDistance(expected, read)) / static_cast<double>(expected.size());
}

}  // namespace orlume::testing
