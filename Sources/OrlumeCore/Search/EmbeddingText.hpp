// How the embedding engines read a text: the text without the white space and line breaks at
// its ends, and its words. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct EmbeddingText {
  // `text` without Unicode white space (line breaks included) at either end.
  static std::string_view trimmed(std::string_view text);
  // The lower-cased maximal runs of letters and numbers (Unicode general categories L and N; a
  // combining mark stays with the character before it), in order, repeats kept. Every other
  // character separates words. Invalid UTF-8 separates words too.
  static std::vector<std::string> words(std::string_view text);
};

}  // namespace orlume
