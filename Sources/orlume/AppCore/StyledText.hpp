// Text with inline styling as plain data, so that the views draw it run by run as plain text
// with a format and never interpret markup from the screen or a model. A plain value.
#pragma once

#include <string>
#include <vector>

namespace orlume::app {

struct TextRun {
  std::string text;
  // Matched search words, and strong emphasis in markdown: bold (in the accent colour for
  // search matches).
  bool emphasised = false;
  bool italic = false;
  bool code = false;
  bool struckThrough = false;
  // A link's target; the run shows only its own text.
  std::string link{};

  bool operator==(const TextRun&) const = default;
};

using StyledText = std::vector<TextRun>;

// The runs' texts joined, without any styling.
inline std::string plainText(const StyledText& text) {
  std::string plain;
  for (const TextRun& run : text) plain += run.text;
  return plain;
}

}  // namespace orlume::app
