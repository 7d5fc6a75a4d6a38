// The mark stored in recognised screen text against the side of a word that an edge cut: a
// window lying over the word's window, or the screen's own edge, hides the rest of it, so the
// letters read are a piece of a word ("Pendlec" of a longer name). A word joiner: it shows as
// nothing and parts no word for search, so the stored text reads and is found as it was on the
// screen, while the name finder can tell a cut piece from a whole word and names nothing with it.
#pragma once

#include <string_view>

namespace orlume {

inline constexpr char16_t kCutWordMark = u'\u2060';
inline constexpr std::string_view kCutWordMarkUtf8 = "\u2060";

}  // namespace orlume
