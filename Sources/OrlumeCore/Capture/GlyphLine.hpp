// One recognised line of text with the box of each recognised character, so that any stretch of
// the line can be boxed on the frame (the words a person searched for, drawn over the frame they
// look at). A plain value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"

namespace orlume {

struct GlyphLine {
  struct Glyph {
    size_t byteStart = 0;   // where the character's UTF-8 bytes start in `text`
    size_t byteLength = 0;
    NormalizedRect box;     // normalised lower-left coordinates
    bool operator==(const Glyph&) const = default;
  };

  std::string text;  // the line's words joined by single spaces
  std::vector<Glyph> glyphs;  // in text order; the spaces between words have none

  // The smallest box holding every character that the bytes [byteStart, byteEnd) touch; nothing
  // when they touch none.
  std::optional<NormalizedRect> boxOf(size_t byteStart, size_t byteEnd) const {
    std::optional<NormalizedRect> box;
    for (const Glyph& glyph : glyphs) {
      if (glyph.byteStart >= byteEnd || glyph.byteStart + glyph.byteLength <= byteStart) continue;
      box = box ? box->unionWith(glyph.box) : glyph.box;
    }
    return box;
  }

  bool operator==(const GlyphLine&) const = default;
};

}  // namespace orlume
