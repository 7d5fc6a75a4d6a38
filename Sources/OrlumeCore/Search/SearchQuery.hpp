// What a search looks for: the text, the way it is matched, an optional time span and app, and
// how many hits come back. A plain value, copied freely (hybrid search copies one to widen its
// limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlume {

enum class SearchMode {
  keyword,   // full-text (FTS5) over screen text, transcripts and summaries, ranked by bm25
  semantic,  // nearest neighbours among the text embeddings of the same three sources
  hybrid,    // keyword and semantic candidates fused by reciprocal rank
};

struct SearchQuery {
  // keyword: an FTS5 MATCH expression, passed to the engine as it stands; semantic: the text
  // that is embedded; hybrid: both.
  std::string text{};
  // semantic and hybrid: the text embedded instead of `text`, so that a question can be matched
  // by meaning as written while its keyword half uses a query expression built from it.
  std::optional<std::string> semanticText{};
  SearchMode mode = SearchMode::keyword;
  // Inclusive bounds on the hit's capture time, wall-clock nanoseconds since 1970.
  std::optional<int64_t> since{};
  std::optional<int64_t> until{};
  // Only screen text of this exact app id; transcripts and summaries are then not searched.
  std::optional<std::string> appBundleID{};
  // The most hits returned. The service reads a negative value as 0.
  int limit = 0;
  // Each hit also carries the whole stored text its snippet was cut from, for a caller that
  // sends the snippet away and must clean the whole text before anything is cut from it.
  bool wholeText = false;

  // The lower bound of "the last `days` days" before `nowNanos`: now minus days x 86,400 x 10^9
  // ns, a fraction of a day counted, negative days reaching into the future. Nothing when the
  // result does not fit the clock's signed 64-bit range or `days` is not finite.
  static std::optional<int64_t> sinceDaysAgo(double days, int64_t nowNanos);

  bool operator==(const SearchQuery&) const = default;
};

}  // namespace orlume
