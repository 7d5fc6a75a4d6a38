// One line of screen text, recognised in a frame or read from the accessibility tree, with its
// confidence (accessibility lines carry 1.0) and its box in normalised lower-left coordinates
// (accessibility lines have none), and for recognised lines the box of each word, so that a
// stretch of the line can be placed on the frame apart from the rest of it (a line read across two
// windows side by side). A plain value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"

namespace orlume {

// One recognised word: its bytes [byteStart, byteEnd) in the line's text, its box, and the
// recogniser's confidence in it (0 to 1).
struct OCRWord {
  // Under this the recogniser gives a word no confidence at all: letters it made up for marks it
  // could not read (print too small for it, noise), which are no text of the screen.
  static constexpr float leastConfidence = 0.01f;

  size_t byteStart = 0;
  size_t byteEnd = 0;
  NormalizedRect box;
  float confidence = 1;
  bool operator==(const OCRWord&) const = default;

  bool hasConfidence() const { return confidence >= leastConfidence; }
};

struct OCRLine {
  std::string text;
  float confidence = 0;
  std::optional<NormalizedRect> boundingBox;
  // In text order; empty where the source gives no word boxes (accessibility text, a text that
  // was changed after recognition). Only valid for `text` as recognised.
  std::vector<OCRWord> words;

  OCRLine() = default;
  OCRLine(std::string text, float confidence, std::optional<NormalizedRect> boundingBox = std::nullopt)
      : text(std::move(text)), confidence(confidence), boundingBox(boundingBox) {}

  bool operator==(const OCRLine&) const = default;

  // Whether the recogniser gave one of its words no confidence at all.
  bool holdsMadeUpWords() const {
    for (const OCRWord& word : words) {
      if (!word.hasConfidence()) return true;
    }
    return false;
  }
};

}  // namespace orlume
