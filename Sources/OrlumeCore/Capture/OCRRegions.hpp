// Geometry of flagged text on a frame: line boxes grown by a margin and merged where they meet.
// Rectangles are in normalised lower-left image coordinates. Pure functions.
#pragma once

#include <cstddef>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"

namespace orlume::OCRRegions {

// Grown on all four sides by its height × factor (also horizontally), then clipped to the unit
// square; null when nothing of it lies inside.
NormalizedRect padded(const NormalizedRect& rect, double factor);

// The padded boxes of the lines at `indexes` (indexes outside the list, and lines without a box,
// give nothing), merged.
std::vector<NormalizedRect> normalizedRegions(const std::vector<size_t>& indexes, const std::vector<OCRLine>& lines,
                                              double paddingFactor);

// Null and empty rectangles dropped, then intersecting rectangles joined into their bounding
// rectangle until no two intersect; survivors keep the order of their earliest members.
std::vector<NormalizedRect> merged(std::vector<NormalizedRect> rects);

}  // namespace orlume::OCRRegions
