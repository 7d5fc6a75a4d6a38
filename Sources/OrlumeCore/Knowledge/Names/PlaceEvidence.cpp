// What the text around a run says of a place: a cue before it ("in", "flew to").
#include "OrlumeCore/Knowledge/Names/Tagging.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::names {

// The word before the run (or the two words before it), "the" skipped: "in", "flew to".
bool Tagging::placeCueBefore(size_t unit) const {
  size_t at = units_[unit].first;
  auto previous = [&](size_t index) -> const Token* {
    if (index == 0) return nullptr;
    const Token& before = tokens_[index - 1];
    if (gapBetween(text_, before, tokens_[index]) != Gap::space) return nullptr;
    return &before;
  };
  const Token* word = previous(at);
  if (word && word->lower == "the") {
    --at;
    word = previous(at);
  }
  if (!word) return false;
  if (lex_.placeCues.contains(word->lower)) return true;
  const Token* earlier = previous(at - 1);
  return earlier && lex_.placeCues.contains(earlier->lower + " " + word->lower);
}

}  // namespace orlume::names
