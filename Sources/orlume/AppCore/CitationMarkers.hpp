// The numbered citation markers of an answer ("[3]") as the ask view shows them: each marker
// becomes a small styled link "orlumecite://3", and opening such a link picks the citation it
// names. The answer text itself is never read as markup. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/RAGAnswer.hpp"

namespace orlume::app {

// One piece of an answer's text: plain text, or a styled marker that links to citation
// `marker` (1-based, possibly naming no citation at all: the range is tested on opening).
struct AnswerRun {
  std::string text;
  std::optional<int64_t> marker;

  bool operator==(const AnswerRun&) const = default;
};

struct CitationMarkers {
  static constexpr std::string_view scheme = "orlumecite";

  // Splits `text` at every "[digits]" (ASCII digits only) into runs. A marker's run reads
  // thin space, the number without leading zeros, thin space; a number beyond the signed
  // 64-bit range stays as typed, unstyled. Adjacent plain pieces are merged.
  static std::vector<AnswerRun> highlightCitations(std::string_view text);

  // The runs of an answer, where only the answer's own markers are styled: a "[digits]" that
  // is part of quoted captured text (a snippet reading "see [6]") stays as typed, so it never
  // opens an unrelated source. In a local answer the own markers are the one that opens each
  // listed block ("• [n] "), and the list is all the runs hold (the line above it only says that
  // the answer is local, which the view says once on its own); in a model's answer, the
  // markers naming a block the answer cites.
  static std::vector<AnswerRun> answerRuns(const RAGAnswer& answer);

  // "orlumecite://<n>".
  static std::string link(int64_t marker);

  // The 0-based index of the citation that `url` opens, or none when the link is not ours,
  // its host is no base-10 integer (a leading sign allowed), or the number is 0, negative or
  // beyond `citationCount`. A link that opens nothing is dropped, never handed to the desktop.
  static std::optional<size_t> citationIndex(std::string_view url, size_t citationCount);
};

}  // namespace orlume::app
