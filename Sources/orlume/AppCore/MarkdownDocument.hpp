// The short markdown documents a language model writes (meeting summaries and reviews) as rows
// of styled runs: a handful of block forms recognised one line at a time (headings, bullet and
// numbered items, blank lines, paragraphs) and inline syntax inside each line (strong and
// emphasised text, code, strike-through, links). No markup is ever handed to a rich-text
// engine: the view draws the runs as plain text with formats. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orlume/AppCore/StyledText.hpp"

namespace orlume::app {

struct MarkdownRow {
  enum class Kind { spacer, heading1, heading2, bullet, numbered, paragraph };
  Kind kind = Kind::paragraph;
  std::string marker;   // a numbered item's "10." as written; empty otherwise
  StyledText content;   // empty for a spacer

  bool operator==(const MarkdownRow&) const = default;
};

struct MarkdownDocument {
  // One row per line (split at every line feed, empty lines kept), after trimming spaces and
  // tabs at both ends of the line: "## " a second-level heading, "# " a first-level one, "- " or
  // "• " a bullet, digits + "." + white space a numbered item, empty a spacer, anything else a
  // paragraph. The text after a prefix is not trimmed again.
  static std::vector<MarkdownRow> rows(std::string_view text);
  // Inline syntax of one line: **strong** and __strong__, *emphasis* and _emphasis_, `code`,
  // ~~strike-through~~, [text](target) and <target> links, backslash escapes. White space is
  // kept as written; a delimiter without its partner stays literal text.
  static StyledText inlineRuns(std::string_view line);
};

}  // namespace orlume::app
