// Counting text as a reader does: user-perceived characters (grapheme clusters, ICU's root
// rules), so an accented letter or an emoji with modifiers counts once and is never split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct GraphemeMeasure {
  size_t characters = 0;   // in the whole text
  size_t prefixBytes = 0;  // UTF-8 length of its first `limit` characters (all when fewer)
};

GraphemeMeasure measureGraphemes(std::string_view utf8, size_t limit);

// The text cut into its user-perceived characters, in order; empty for an empty text.
std::vector<std::string> splitGraphemes(std::string_view utf8);

// The text's first `count` user-perceived characters (all of it when shorter).
inline std::string firstGraphemes(std::string_view utf8, size_t count) {
  return std::string(utf8.substr(0, measureGraphemes(utf8, count).prefixBytes));
}

inline int64_t graphemeCount(std::string_view utf8) {
  return static_cast<int64_t>(measureGraphemes(utf8, 0).characters);
}

}  // namespace orlume
