// What the daemon and its text-reader process say to each other over their socket: a page to
// read (a prepared grey image and how to lay it out) one way, and what the recogniser found on it
// (lines, their words and each word's characters, with boxes in the page's pixels) the other, each
// as one frame of bytes. Also the reader's first word, whether its model loaded. Plain values and
// pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlume::recognitionwire {

// A frame that does not hold what it says (cut short, too large, a count past its bytes, another
// kind of frame).
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  int pageSegMode{};        // tesseract's page-segmentation mode
  int sourceDotsPerInch{};
  bool withSymbols{};        // each word's characters too
  int width{};
  int height{};
  std::vector<uint8_t> pixels;  // width × height grey tones, top row first
  bool operator==(const Request&) const = default;
};

// In the page's pixels, from its top-left corner; right and bottom one past the last pixel.
struct PixelBox {
  int left{}, top{}, right{}, bottom{};
  bool operator==(const PixelBox&) const = default;
};

struct Symbol {
  std::string text;
  std::optional<PixelBox> box;
  bool operator==(const Symbol&) const = default;
};

struct Word {
  std::string text;
  float confidence{};  // 0 to 100, as the recogniser gives it
  std::optional<PixelBox> box;
  std::vector<Symbol> symbols;  // only when asked for
  bool operator==(const Word&) const = default;
};

struct Line {
  std::string text;  // as the recogniser gives it, blanks and line break included
  float confidence{};  // 0 to 100
  std::optional<PixelBox> box;
  std::vector<Word> words;
  bool operator==(const Line&) const = default;
};

struct Page {
  bool recognised{};  // false: the recogniser reported a failure
  std::vector<Line> lines;
  bool operator==(const Page&) const = default;
};

// The reader's first frame: its model loaded, or why not.
struct Ready {
  bool loaded{};
  std::string problem;
  bool operator==(const Ready&) const = default;
};

// Frames are a 4-byte kind, a 4-byte length and that many bytes; numbers little-endian.
constexpr size_t headerBytes = 8;
// No screen comes near it (the recogniser takes sides of 32,767 at most, enlarged screens are a
// few tens of megabytes); a length above it is a damaged frame, not one to allocate for.
constexpr uint32_t maxFrameBytes = 1u << 30;

std::vector<uint8_t> encode(const Request& request);
std::vector<uint8_t> encode(const Page& page);
std::vector<uint8_t> encode(const Ready& ready);

// How many bytes the frame starting at `bytes` takes in all, once its header is there (nothing
// before). Throws WireError for a length above maxFrameBytes.
std::optional<size_t> frameLength(std::span<const uint8_t> bytes);

// Each reads one whole frame of its kind. Throws WireError.
Request decodeRequest(std::span<const uint8_t> frame);
Page decodePage(std::span<const uint8_t> frame);
Ready decodeReady(std::span<const uint8_t> frame);

}  // namespace orlume::recognitionwire
