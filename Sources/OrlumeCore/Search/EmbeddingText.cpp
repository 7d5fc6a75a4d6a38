#include "OrlumeCore/Search/EmbeddingText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace orlume {

namespace {

bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool isWordCharacter(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool isMark(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

void asciiWords(std::string_view text, std::vector<std::string>& words) {
  std::string current;
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      current.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
}

}  // namespace

std::string_view EmbeddingText::trimmed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!isSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (!isSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::vector<std::string> EmbeddingText::words(std::string_view text) {
  std::vector<std::string> words;
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    asciiWords(text, words);
    return words;
  }
  icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  units.toLower(icu::Locale::getRoot());
  icu::UnicodeString current;
  const auto flush = [&] {
    if (current.isEmpty()) return;
    std::string utf8;
    current.toUTF8String(utf8);
    words.push_back(std::move(utf8));
    current.remove();
  };
  for (int32_t i = 0; i < units.length();) {
    const UChar32 c = units.char32At(i);
    // A replacement character stands for invalid input: it separates like punctuation.
    if (c != 0xFFFD && (isWordCharacter(c) || (isMark(c) && !current.isEmpty()))) {
      current.append(c);
    } else {
      flush();
    }
    i += U16_LENGTH(c);
  }
  flush();
  return words;
}

}  // namespace orlume
