#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"

#include <bit>
#include <cstring>

namespace orlume::recognitionwire {
namespace {

constexpr uint32_t requestKind = 0x5152434F;  // "OCRQ"
constexpr uint32_t pageKind = 0x4152434F;     // "OCRA"
constexpr uint32_t readyKind = 0x5252434F;    // "OCRR"

class Writer {
 public:
  explicit Writer(uint32_t kind) {
    u32(kind);
    u32(0);  // the length, once known
  }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void box(const std::optional<PixelBox>& b) {
    u8(b ? 1 : 0);
    if (!b) return;
    i32(b->left), i32(b->top), i32(b->right), i32(b->bottom);
  }
  void raw(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::vector<uint8_t> done() {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - headerBytes);
    for (int i = 0; i < 4; ++i) bytes_[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

class Reader {
 public:
  Reader(std::span<const uint8_t> frame, uint32_t kind, const char* what) : what_(what) {
    if (frame.size() < headerBytes) fail("is cut short");
    if (readU32(frame.data()) != kind) fail("is of another kind");
    if (readU32(frame.data() + 4) != frame.size() - headerBytes) fail("does not hold the length it says");
    bytes_ = frame.subspan(headerBytes);
  }
  uint8_t u8() { return take(1)[0]; }
  uint32_t u32() { return readU32(take(4).data()); }
  int i32() { return static_cast<int>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }
  std::string text() {
    const uint32_t length = u32();
    const auto bytes = take(length);
    return std::string(bytes.begin(), bytes.end());
  }
  std::optional<PixelBox> box() {
    if (u8() == 0) return std::nullopt;
    PixelBox b;
    b.left = i32(), b.top = i32(), b.right = i32(), b.bottom = i32();
    return b;
  }
  // A count of items each at least `leastBytes` long, checked against what is left.
  uint32_t count(size_t leastBytes) {
    const uint32_t n = u32();
    if (static_cast<uint64_t>(n) * leastBytes > bytes_.size()) fail("counts more than it holds");
    return n;
  }
  std::span<const uint8_t> take(size_t n) {
    if (n > bytes_.size()) fail("is cut short");
    const auto part = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return part;
  }
  void end() {
    if (!bytes_.empty()) fail("holds bytes past its end");
  }
  [[noreturn]] void fail(const char* why) const { throw WireError(std::string("the text reader's ") + what_ + " " + why); }

 private:
  const char* what_;
  std::span<const uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> encode(const Request& request) {
  Writer w(requestKind);
  w.i32(request.pageSegMode);
  w.i32(request.sourceDotsPerInch);
  w.u8(request.withSymbols ? 1 : 0);
  w.i32(request.width);
  w.i32(request.height);
  w.raw(request.pixels);
  return w.done();
}

std::vector<uint8_t> encode(const Page& page) {
  Writer w(pageKind);
  w.u8(page.recognised ? 1 : 0);
  w.u32(static_cast<uint32_t>(page.lines.size()));
  for (const Line& line : page.lines) {
    w.text(line.text);
    w.f32(line.confidence);
    w.box(line.box);
    w.u32(static_cast<uint32_t>(line.words.size()));
    for (const Word& word : line.words) {
      w.text(word.text);
      w.f32(word.confidence);
      w.box(word.box);
      w.u32(static_cast<uint32_t>(word.symbols.size()));
      for (const Symbol& symbol : word.symbols) {
        w.text(symbol.text);
        w.box(symbol.box);
      }
    }
  }
  return w.done();
}

std::vector<uint8_t> encode(const Ready& ready) {
  Writer w(readyKind);
  w.u8(ready.loaded ? 1 : 0);
  w.text(ready.problem);
  return w.done();
}

std::optional<size_t> frameLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < headerBytes) return std::nullopt;
  const uint32_t length = readU32(bytes.data() + 4);
  if (length > maxFrameBytes) throw WireError("the text reader's frame says it is larger than any page");
  return headerBytes + length;
}

Request decodeRequest(std::span<const uint8_t> frame) {
  Reader r(frame, requestKind, "page to read");
  Request request;
  request.pageSegMode = r.i32();
  request.sourceDotsPerInch = r.i32();
  request.withSymbols = r.u8() != 0;
  request.width = r.i32();
  request.height = r.i32();
  if (request.width <= 0 || request.height <= 0) r.fail("has no pixels");
  const auto pixels = r.take(static_cast<size_t>(request.width) * static_cast<size_t>(request.height));
  request.pixels.assign(pixels.begin(), pixels.end());
  r.end();
  return request;
}

Page decodePage(std::span<const uint8_t> frame) {
  // The least bytes a line, a word and a character take: an empty text, and no box.
  constexpr size_t leastSymbol = 4 + 1, leastWord = 4 + 4 + 1 + 4, leastLine = 4 + 4 + 1 + 4;
  Reader r(frame, pageKind, "answer");
  Page page;
  page.recognised = r.u8() != 0;
  const uint32_t lines = r.count(leastLine);
  for (uint32_t l = 0; l < lines; ++l) {
    Line line;
    line.text = r.text();
    line.confidence = r.f32();
    line.box = r.box();
    const uint32_t words = r.count(leastWord);
    for (uint32_t i = 0; i < words; ++i) {
      Word word;
      word.text = r.text();
      word.confidence = r.f32();
      word.box = r.box();
      const uint32_t symbols = r.count(leastSymbol);
      for (uint32_t s = 0; s < symbols; ++s) {
        Symbol symbol;
        symbol.text = r.text();
        symbol.box = r.box();
        word.symbols.push_back(std::move(symbol));
      }
      line.words.push_back(std::move(word));
    }
    page.lines.push_back(std::move(line));
  }
  r.end();
  return page;
}

Ready decodeReady(std::span<const uint8_t> frame) {
  Reader r(frame, readyKind, "first word");
  Ready ready;
  ready.loaded = r.u8() != 0;
  ready.problem = r.text();
  r.end();
  return ready;
}

}  // namespace orlume::recognitionwire
