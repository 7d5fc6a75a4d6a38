// Made-up words of three syllables that no dictionary corrects, all different for different
// `salt`s, of letters a small monospaced font draws unlike any other (no l, i or 1 to take one for
// another): words a test shows on a screen and then looks for in what was read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orlume::testing {

inline std::vector<std::string> madeUpWords(size_t count, size_t salt) {
  static const std::vector<std::string> syllables = {"bra", "den", "vot", "tum", "kes", "mop", "pod", "dan",
                                                     "nuk", "gos", "zun", "rav", "hub", "quo", "seb", "wax"};
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    const size_t n = i + salt * count;
    words.push_back(syllables[n % 16] + syllables[(n / 16 + 3) % 16] + syllables[(n / 256 + 7 + n) % 16]);
  }
  return words;
}

}  // namespace orlume::testing
