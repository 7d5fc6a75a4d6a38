// Text recognition that reads only what changed on a display: it keeps, per display, the pixels
// of the previous frame (4 bytes a pixel, 8 MB for a full-HD display) and the lines recognised
// in it; a new frame has only its changed bands recognised by the wrapped engine, and the
// previous lines of the unchanged bands are kept with their boxes. A change beside lines on its
// rows (a scroll bar's thumb, a blinking cursor in another window) is read in its own columns and
// leaves those lines as they were read. A change at the end of a line (typing) is read from the
// word it begins on, and the line's earlier words are kept as they were read. Text that scrolled
// is found again where it moved to and keeps what was read of it; only what came into view is
// read. Recognition cost follows the changed text, not the screen.
// Pixels count as read only when their text was read: ink (the sharp edges of glyphs, not a plain
// area or a gradient) at least a short word wide that no line covers is read again at once another
// way, and what still gives no line is read again with the next frame, until it gives text. Ink
// that stays unread through several frames is told in the log once, while it stays so.
// A reading that the wrapped engine cuts off by its work bound gave nothing: a usual reading is
// done again in the pieces that blank rows or columns part its area into (a window beside a
// picture of fine ink), and what cannot be parted stays unread. Such a place is not read again
// while its pixels stay the same, on later frames and on the same frame read again: the text
// beside it is then read in pieces that leave it out. The log tells it once while it stays so.
// Thread-safe; frames of different displays are read side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Capture/UnreadInk.hpp"

namespace orlume {

// A place whose reading was cut off by its work bound, and its pixels then: while they stay the
// same, so would the reading.
struct CutOffPlace {
  UnreadInk::Place place;
  uint64_t pixels{};  // a fingerprint
};

class ChangedRegionOCREngine final : public OCREngine {
 public:
  struct Options {
    // The whole frame is read again when its changed bands (grown to whole text lines) cover
    // more than this share of its height. Bands cost in proportion to the text they hold, so
    // they would pay up to nearly the whole frame; past 60 % the saving is small and a full
    // reading also clears whatever band edges may have cut.
    double maxChangedShare = 0.6;
    // Every this many frames of a display, the whole frame is read again, so that whatever a
    // band reading missed at its edges does not live on for long: about two minutes of a
    // screen changing under the 2 s capture cadence, at about 1 % of a core for dense screens.
    int64_t fullEvery = 60;
    // A display whose last frame lies this many frames (of all displays) back is forgotten.
    int64_t forgetAfterFrames = 300;
  };

  using Log = std::function<void(std::string_view)>;

  // Throws std::invalid_argument for a null engine, a share outside (0, 1] or a count below 1.
  // `log` may be empty.
  explicit ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine);
  ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine, Options options, Log log = {});

  // The whole image, through the wrapped engine; no display is remembered.
  std::vector<OCRLine> recognizeText(const PixelImage& image) override;

  // The frame's lines, reading only its changed bands (across the frame's width, or in their
  // own columns where unchanged lines stand beside them) when the display's previous frame has
  // the same size, and everything on the display's first frame, on a size change, above the
  // changed share, every `fullEvery` frames and for an unknown display. Ink of the read parts
  // that gave no line is read again another way; what still gives none is read again with the
  // display's next frame. A reading cut off by its bound is read again in pieces, and what still
  // is cut off stays unread (see above). When the wrapped engine throws otherwise (a stop, a
  // reader that ended without an answer), the display's previous frame is forgotten and the error
  // passes on.
  std::vector<OCRLine> recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) override;

  // Stops the wrapped engine.
  void stop() override;

  // How many displays are remembered now.
  size_t rememberedDisplays() const;

 private:
  struct DisplayState {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> pixels;  // of the frame, rows packed one after another
    std::vector<OCRLine> lines;
    int64_t framesSinceFull = 0;
    int64_t lastSeen = 0;  // the frame count when it was stored
    UnreadInk unread;  // read again with the next frame
    std::vector<CutOffPlace> cutOff;  // whose reading its bound cut off, on this frame
  };

  std::optional<DisplayState> takeState(int64_t displayId);
  void putState(int64_t displayId, DisplayState state);

  const std::shared_ptr<OCREngine> engine_;
  const Options options_;
  const Log log_;
  mutable std::mutex mu_;
  UnreadInk unreadWithoutDisplay_;  // guarded by mu_
  std::vector<CutOffPlace> cutWithoutDisplay_;  // guarded by mu_
  std::map<int64_t, DisplayState> displays_;  // guarded by mu_
  int64_t frameCount_ = 0;                    // guarded by mu_
};

}  // namespace orlume
