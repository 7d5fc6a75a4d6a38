#include "OrlumeCore/Capture/OCRRegions.hpp"

namespace orlume::OCRRegions {

NormalizedRect padded(const NormalizedRect& rect, double factor) {
  if (rect.isNull()) return NormalizedRect::null();
  const double grow = rect.absHeight() * factor;
  const NormalizedRect grown{rect.minX() - grow, rect.minY() - grow, rect.absWidth() + 2 * grow,
                             rect.absHeight() + 2 * grow};
  return grown.intersection(NormalizedRect::unit());
}

std::vector<NormalizedRect> normalizedRegions(const std::vector<size_t>& indexes, const std::vector<OCRLine>& lines,
                                              double paddingFactor) {
  std::vector<NormalizedRect> boxes;
  for (const size_t index : indexes) {
    if (index >= lines.size() || !lines[index].boundingBox) continue;
    boxes.push_back(padded(*lines[index].boundingBox, paddingFactor));
  }
  return merged(std::move(boxes));
}

std::vector<NormalizedRect> merged(std::vector<NormalizedRect> rects) {
  std::erase_if(rects, [](const NormalizedRect& r) { return r.isEmpty(); });
  bool joined = true;
  while (joined) {
    joined = false;
    for (size_t i = 0; i < rects.size() && !joined; ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        if (!rects[i].intersects(rects[j])) continue;
        rects[i] = rects[i].unionWith(rects[j]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        break;
      }
    }
  }
  return rects;
}

}  // namespace orlume::OCRRegions
