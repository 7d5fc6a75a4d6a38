// Where a recognised line runs across two windows or two columns. The recogniser reads words
// that stand on one row as one line with a single space between them, whatever parts them on
// the screen: the end of a name in one window and the first letters of the neighbouring
// window's word, or two terminals' titles side by side, become one run of words. Between two
// words of a line this finds what parts them on the frame: an edge running straight up and down
// well beyond the line's rows (a window's edge or border, a table's rule), or a gap far wider
// than a word space. The line's text is given back with a tab at each such break, the column
// gap that ends a name, a phrase or a search snippet. A word whose ink runs right up to such an
// edge, or to the screen's own edge, with no paper between, is cut there (a window over it hides
// the rest); the cut side of it gets the cut-word mark. Pure; any thread.
#pragma once

#include <string>

#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

namespace OCRColumnBreaks {

// The line's text, each single space between two of its words that a break parts turned into a
// tab, and the cut-word mark (kCutWordMark) put against each cut side of a word; every byte else
// as it was. The text unchanged for a line without word boxes (accessibility text) or whose
// words' ranges do not fit its text.
std::string separated(const OCRLine& line, const PixelImage& frame);

}  // namespace OCRColumnBreaks

}  // namespace orlume
