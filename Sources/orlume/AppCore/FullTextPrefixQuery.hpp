// The app's one builder of full-text queries from what a person typed: every word becomes a
// prefix term, so a half-typed word already finds its matches. Each word is quoted before its
// star, so words the index would read as operators ("NOT", "AND", "OR", "NEAR") or column names
// are searched for as text and never break the query. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orlume::app {

struct FullTextPrefixQuery {
  // Splits `typed` at every character that is not a letter, combining mark or number (so
  // punctuation, quotes, "*", "-", "_" and apostrophes separate words), keeps the words in
  // order and case, and joins them as "\"word\"*" with single spaces. Text without any word
  // gives "\"\"", an empty phrase that matches no row.
  static std::string toFTS(std::string_view typed);
};

}  // namespace orlume::app
