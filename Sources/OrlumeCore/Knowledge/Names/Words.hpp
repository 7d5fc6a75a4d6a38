// The words of a text as the name finder reads them, and what stands between two of them.
#pragma once

#include <unicode/umachine.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume::names {

// One word of the text. `end` leaves out a possessive ending; `rawEnd` is where the word ended
// in the text, so the gap to the next word starts there.
struct Token {
  int32_t start = 0;
  int32_t end = 0;
  int32_t rawEnd = 0;
  std::string exact;
  std::string lower;
  bool isLetters = false;    // a word of letters (a number is no name word)
  bool capitalised = false;  // upper- or title-case first letter, some lower-case letter after it
  bool allCaps = false;      // two or more letters, none lower-case
  bool initial = false;      // one upper-case letter followed directly by "."
  bool possessive = false;   // ended in "'s": the name stops here
  bool cut = false;          // an edge on the screen cut it (the cut-word mark on a side of it)
  bool glued = false;        // letters and digits in one word ("Lindqv14", "R2d2")
  // A capitalised name word as recognition misreads one, shapes of one case or a digit for the
  // letters ("lngrid", "SoIberg", "J0hansen"): no everyday word once read right.
  bool misread = false;
};

enum class Gap { space, period, ampersand, lineBreak, other };

bool isLineBreak(UChar32 c);
bool isHyphen(UChar c);
// The words of `text` in order, each described (its case, whether it is cut, glued or misread
// is marked later by the tagging).
std::vector<Token> tokenize(const UnicodeText& text);
// What stands between two words: plain spaces; a full stop and spaces ("Dr. Lee"); an "&";
// one line break; or anything else, which ends a name. A tab or a run of spaces is a column
// gap on screen (a table, a form, a row of buttons) and ends a name too.
Gap gapBetween(const UnicodeText& text, const Token& a, const Token& b);

}  // namespace orlume::names
