// Whether a window drew something between two frames of it, or only a text cursor blinked: a
// caret, a terminal's block, an underline or a hollow box is one solid rectangle or the outline
// of one, where a letter drawn late (or any picture) covers only part of its box. Frames alone
// cannot tell a late letter from a caret by when they change, since a blinking caret sampled
// every few seconds stands still as often as a window that finished drawing; by its shape they
// can. Pure functions; callable from any thread.
#pragma once

#include <cstdint>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::FrameDifference {

// A pixel changed when its blue, green and red moved by more than this in all: a third of the
// way between black and white on one channel, far less than a glyph's ink turned to paper, far
// more than the dither of a scaled or re-encoded screen.
inline constexpr int64_t pixelTolerance = 96;
// Changed pixels filling at least this share of their box make a filled rectangle (a block,
// bar or underline caret; a block over a letter inverts all of its cell but the letter's
// half-covered edge pixels). The letters of text fill far less of theirs.
inline constexpr double cursorFilledShare = 0.75;

// Whether `later` differs from `earlier` by more than text cursors: some changed stretch of
// pixels (changed 4 × 4 cells touching one another, corners included) is neither a filled
// rectangle nor a rectangle's outline, or is one no taller than wide (more than one character;
// a line of up to three pixels excepted, an underline). Frames of different sizes differ; equal
// frames, or frames whose only changes are cursors, do not.
bool beyondTextCursors(const PixelImage& earlier, const PixelImage& later);

}  // namespace orlume::FrameDifference
