#include "orlume/AppCore/FullTextPrefixQuery.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orlume::app {

namespace {

bool isWordCharacter(UChar32 c) {
  if (c < 0) return false;  // malformed UTF-8 separates words like any other non-letter
  const int8_t type = u_charType(c);
  return u_isalnum(c) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_ENCLOSING_MARK || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string FullTextPrefixQuery::toFTS(std::string_view typed) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(typed.data());
  const int32_t length = static_cast<int32_t>(typed.size());
  std::string query;
  int32_t wordStart = -1;
  const auto endWord = [&](int32_t end) {
    if (wordStart < 0) return;
    if (!query.empty()) query.push_back(' ');
    // A word holds only letters, marks and numbers, so no quote inside it needs doubling.
    query.push_back('"');
    query.append(typed.substr(static_cast<size_t>(wordStart), static_cast<size_t>(end - wordStart)));
    query.append("\"*");
    wordStart = -1;
  };
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (isWordCharacter(c)) {
      if (wordStart < 0) wordStart = start;
    } else {
      endWord(start);
    }
  }
  endWord(length);
  return query.empty() ? std::string("\"\"") : query;
}

}  // namespace orlume::app
