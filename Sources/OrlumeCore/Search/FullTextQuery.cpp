#include "OrlumeCore/Search/FullTextQuery.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orlume {

namespace {

// What the index's tokenizer keeps: letters, digits and private-use characters.
bool isTokenCharacter(UChar32 c) {
  return u_isalnum(c) || u_charType(c) == U_PRIVATE_USE_CHAR || u_charType(c) == U_NON_SPACING_MARK;
}

bool hasSearchableCharacter(std::string_view term) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
  const int32_t length = static_cast<int32_t>(term.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && c != 0x0022 && isTokenCharacter(c)) return true;
  }
  return false;
}

void appendQuoted(std::string& query, std::string_view term) {
  if (!query.empty()) query.push_back(' ');
  query.push_back('"');
  for (const char c : term) {
    if (c == '"') query.push_back('"');
    query.push_back(c);
  }
  query.push_back('"');
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string FullTextQuery::quotedTerms(std::string_view typed) {
  std::string query;
  size_t i = 0;
  while (i < typed.size()) {
    while (i < typed.size() && isSeparator(typed[i])) ++i;
    size_t end = i;
    while (end < typed.size() && !isSeparator(typed[end])) ++end;
    const std::string_view term = typed.substr(i, end - i);
    if (!term.empty() && hasSearchableCharacter(term)) appendQuoted(query, term);
    i = end;
  }
  return query;
}

}  // namespace orlume
