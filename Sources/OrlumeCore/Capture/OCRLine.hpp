// One line of screen text, recognised in a frame or read from the accessibility tree, with its
// confidence (accessibility lines carry 1.0) and its box in normalised lower-left coordinates
// (accessibility lines have none). A plain value.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/Capture/NormalizedRect.hpp"

namespace orlume {

struct OCRLine {
  std::string text;
  float confidence = 0;
  std::optional<NormalizedRect> boundingBox;

  OCRLine() = default;
  OCRLine(std::string text, float confidence, std::optional<NormalizedRect> boundingBox = std::nullopt)
      : text(std::move(text)), confidence(confidence), boundingBox(boundingBox) {}

  bool operator==(const OCRLine&) const = default;
};

}  // namespace orlume
