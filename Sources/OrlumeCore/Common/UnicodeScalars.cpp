#include "OrlumeCore/Common/UnicodeScalars.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>

namespace orlume::UnicodeScalars {

bool isAlphanumeric(UChar32 scalar) {
  return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isLetterOrNumber(UChar32 scalar) { return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool isWhitespaceOrNewline(UChar32 scalar) { return u_isUWhiteSpace(scalar) != 0; }

icu::UnicodeString lowercased(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  return text;
}

std::string trimmed(std::string_view utf8) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && isWhitespaceOrNewline(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!isWhitespaceOrNewline(text.char32At(previous))) break;
    end = previous;
  }
  std::string out;
  text.tempSubString(start, end - start).toUTF8String(out);
  return out;
}

}  // namespace orlume::UnicodeScalars
