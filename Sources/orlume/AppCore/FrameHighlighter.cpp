#include "orlume/AppCore/FrameHighlighter.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"

namespace orlume::app {

namespace {

// A text as case-folded code points, each with the byte where it starts in the original.
struct Folded {
  std::vector<UChar32> points;
  std::vector<size_t> byteOffsets;  // one more than points: the end of the text last
};

// Simple case folding maps one code point to one, so positions found in the folded text are
// positions in the original; no locale takes part.
Folded folded(std::string_view utf8) {
  Folded out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    out.byteOffsets.push_back(static_cast<size_t>(i));
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.points.push_back(c < 0 ? 0xFFFD : u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  out.byteOffsets.push_back(utf8.size());
  return out;
}

std::vector<std::string> usable(const std::vector<std::string>& terms) {
  std::vector<std::string> kept;
  for (const std::string& term : terms) {
    std::string lower;
    UnicodeScalars::lowercased(term).toUTF8String(lower);
    if (graphemeCount(lower) >= 2) kept.push_back(std::move(lower));
  }
  return kept;
}

}  // namespace

std::vector<std::string> FrameHighlighter::terms(std::string_view searchText) {
  std::string lower;
  UnicodeScalars::lowercased(searchText).toUTF8String(lower);
  std::vector<std::string> found;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
  const int32_t length = static_cast<int32_t>(lower.size());
  int32_t wordStart = -1;
  const auto endWord = [&](int32_t end) {
    if (wordStart < 0) return;
    std::string word = lower.substr(static_cast<size_t>(wordStart), static_cast<size_t>(end - wordStart));
    wordStart = -1;
    if (graphemeCount(word) < 2 || std::find(found.begin(), found.end(), word) != found.end()) return;
    found.push_back(std::move(word));
  };
  for (int32_t i = 0; i < length && found.size() < maximumTerms;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && UnicodeScalars::isAlphanumeric(c)) {
      if (wordStart < 0) wordStart = start;
    } else {
      endWord(start);
    }
  }
  if (found.size() < maximumTerms) endWord(length);
  return found;
}

std::vector<NormalizedRect> FrameHighlighter::boxes(const PixelImage& image, const std::vector<std::string>& terms,
                                                    FrameTextRecognizer& recognizer) {
  const std::vector<std::string> kept = usable(terms);
  if (kept.empty()) return {};
  std::vector<GlyphLine> lines;
  try {
    lines = recognizer.recognize(image);
  } catch (const std::exception&) {
    return {};  // a frame that cannot be read simply shows no boxes
  }
  std::vector<Folded> foldedTerms;
  for (const std::string& term : kept) foldedTerms.push_back(folded(term));
  std::vector<NormalizedRect> found;
  for (const GlyphLine& line : lines) {
    const Folded text = folded(line.text);
    for (const Folded& term : foldedTerms) {
      const size_t n = term.points.size();
      for (size_t at = 0; at + n <= text.points.size();) {
        if (!std::equal(term.points.begin(), term.points.end(), text.points.begin() + static_cast<std::ptrdiff_t>(at))) {
          ++at;
          continue;
        }
        if (const std::optional<NormalizedRect> box = line.boxOf(text.byteOffsets[at], text.byteOffsets[at + n])) {
          found.push_back(*box);
        }
        at += n;
      }
    }
  }
  return found;
}

void FrameHighlighter::boxesLater(std::shared_ptr<AppExecutor> executor, std::shared_ptr<const PixelImage> image,
                                  std::vector<std::string> terms, std::shared_ptr<FrameTextRecognizer> recognizer,
                                  std::function<void(std::vector<NormalizedRect>)> done) {
  if (usable(terms).empty() || !image || !recognizer) {
    done({});
    return;
  }
  executor->inBackground([executor, image = std::move(image), terms = std::move(terms), recognizer = std::move(recognizer),
                         done = std::move(done)]() mutable {
    std::vector<NormalizedRect> found = boxes(*image, terms, *recognizer);
    executor->onMain([found = std::move(found), done = std::move(done)]() mutable { done(std::move(found)); });
  });
}

}  // namespace orlume::app
