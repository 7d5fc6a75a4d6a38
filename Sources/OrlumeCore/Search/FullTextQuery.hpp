// Turns terms a person typed into a full-text (FTS5) expression that means exactly those words:
// every term becomes a quoted string, so quotes, stars, minus signs, colons, parentheses and the
// words AND, OR, NOT and NEAR are searched for as text and can never change or break the query.
// Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace orlume {

struct FullTextQuery {
  // The white-space separated terms of `typed`, each as an FTS5 string (its own double quotes
  // doubled), joined by single spaces, so that a row must hold all of them. Terms without a
  // letter or digit, which the index's tokenizer would reduce to nothing, are left out; a text
  // of only such terms gives the empty text, which searches nothing.
  static std::string quotedTerms(std::string_view typed);
};

}  // namespace orlume
