#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace orlume {
namespace {

// A row whose tones all lie within this range, where the screen changed, is blank paper: a band
// edge placed there cuts no glyph.
constexpr int blankRowToneRange = 8;
// A changed band grows at most this far towards blank rows; enough for the tallest line of UI
// text. Past it (a gradient, a picture) the band ends where it has grown to.
constexpr int64_t maxGrowthRows = 48;
// Blank rows kept around a band, so that recognition sees clean paper around its lines.
constexpr int64_t paddingRows = 3;
// A previous line reaching this little into a band is a neighbour touching it, not a line the
// band cuts.
constexpr int64_t touchingRows = 2;
// Bands closer than this are read as one.
constexpr int64_t mergeGapRows = 8;
// Rows are compared in pieces of this many pixels, so that a band knows which columns changed.
constexpr int64_t pieceWidth = 64;

struct RowSpan {
  int64_t top = 0;     // first row, from the top
  int64_t bottom = 0;  // one past the last row
  int64_t height() const { return bottom - top; }
};

int64_t piecesPerRow(int64_t width) { return (width + pieceWidth - 1) / pieceWidth; }

// A signature of each piece of each row, row after row.
std::vector<uint64_t> pieceSignatures(const PixelImage& image) {
  const int64_t pieces = piecesPerRow(image.width());
  std::vector<uint64_t> signatures;
  signatures.reserve(static_cast<size_t>(image.height() * pieces));
  for (int64_t y = 0; y < image.height(); ++y) {
    const char* row = reinterpret_cast<const char*>(image.row(y));
    for (int64_t piece = 0; piece < pieces; ++piece) {
      const int64_t left = piece * pieceWidth;
      const int64_t width = std::min(pieceWidth, image.width() - left);
      signatures.push_back(std::hash<std::string_view>{}(std::string_view(
          row + left * static_cast<int64_t>(PixelImage::bytesPerPixel), static_cast<size_t>(width) * PixelImage::bytesPerPixel)));
    }
  }
  return signatures;
}

// Whether the row's tones between columns `left` and `right` all lie within blankRowToneRange.
bool blankBetween(const PixelImage& image, int64_t row, int64_t left, int64_t right) {
  const uint8_t* p = image.pixel(left, row);
  int low = 255, high = 0;
  for (int64_t x = left; x < right && high - low <= blankRowToneRange; ++x, p += PixelImage::bytesPerPixel) {
    const int tone = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
    low = std::min(low, tone);
    high = std::max(high, tone);
  }
  return high - low <= blankRowToneRange;
}

// The rows a line's box covers, rounded outwards.
RowSpan rowsOf(const NormalizedRect& box, int64_t height) {
  const double h = static_cast<double>(height);
  RowSpan span{static_cast<int64_t>(std::floor((1.0 - box.maxY()) * h)),
               static_cast<int64_t>(std::ceil((1.0 - box.minY()) * h))};
  span.top = std::clamp<int64_t>(span.top, 0, height);
  span.bottom = std::clamp<int64_t>(span.bottom, span.top, height);
  return span;
}

// The bands to read again: runs of changed rows, grown to rows that are blank where the run
// changed (so no new line is cut; a row crossing a window's frame or a neighbouring window is
// never blank across the whole screen, and bands grew to several lines for one typed
// character), then to every previous line they cut (so each such line is read whole), merged
// where close.
std::vector<RowSpan> changedBands(const std::vector<uint64_t>& before, const std::vector<uint64_t>& now,
                                  const PixelImage& image, const std::vector<RowSpan>& lineRows) {
  const int64_t height = image.height();
  const int64_t pieces = piecesPerRow(image.width());
  // The first changed piece of row y at or after piece `from`, or `pieces`.
  const auto changedPiece = [&](int64_t y, int64_t from) {
    const size_t rowStart = static_cast<size_t>(y * pieces);
    for (int64_t piece = from; piece < pieces; ++piece) {
      if (before[rowStart + static_cast<size_t>(piece)] != now[rowStart + static_cast<size_t>(piece)]) return piece;
    }
    return pieces;
  };
  std::vector<RowSpan> bands;
  for (int64_t y = 0; y < height;) {
    if (changedPiece(y, 0) == pieces) {
      ++y;
      continue;
    }
    RowSpan band{y, y};
    int64_t firstPiece = pieces, lastPiece = -1;
    while (band.bottom < height) {
      const int64_t first = changedPiece(band.bottom, 0);
      if (first == pieces) break;
      firstPiece = std::min(firstPiece, first);
      for (int64_t piece = first; piece < pieces; piece = changedPiece(band.bottom, piece + 1)) {
        lastPiece = std::max(lastPiece, piece);
      }
      ++band.bottom;
    }
    y = band.bottom;
    const int64_t left = firstPiece * pieceWidth;
    const int64_t right = std::min(image.width(), (lastPiece + 1) * pieceWidth);
    const auto blank = [&](int64_t row) { return blankBetween(image, row, left, right); };
    const int64_t topLimit = std::max<int64_t>(0, band.top - maxGrowthRows);
    while (band.top > topLimit && !blank(band.top - 1)) --band.top;
    for (int64_t k = 0; k < paddingRows && band.top > 0 && blank(band.top - 1); ++k) --band.top;
    const int64_t bottomLimit = std::min(height, band.bottom + maxGrowthRows);
    while (band.bottom < bottomLimit && !blank(band.bottom)) ++band.bottom;
    for (int64_t k = 0; k < paddingRows && band.bottom < height && blank(band.bottom); ++k) ++band.bottom;
    bands.push_back(band);
  }

  for (bool grew = true; grew;) {
    grew = false;
    std::sort(bands.begin(), bands.end(), [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
    std::vector<RowSpan> merged;
    for (const RowSpan& band : bands) {
      if (!merged.empty() && band.top <= merged.back().bottom + mergeGapRows) {
        merged.back().bottom = std::max(merged.back().bottom, band.bottom);
      } else {
        merged.push_back(band);
      }
    }
    bands = std::move(merged);
    for (RowSpan& band : bands) {
      for (const RowSpan& line : lineRows) {
        const int64_t overlap = std::min(line.bottom, band.bottom) - std::max(line.top, band.top);
        if (overlap <= touchingRows || (line.top >= band.top && line.bottom <= band.bottom)) continue;
        band.top = std::max<int64_t>(0, std::min(band.top, line.top - paddingRows));
        band.bottom = std::min(height, std::max(band.bottom, line.bottom + paddingRows));
        grew = true;
      }
    }
  }
  return bands;
}

std::shared_ptr<const PixelImage> cropRows(const PixelImage& image, const RowSpan& band) {
  const auto bytes = image.bytes();
  const size_t begin = static_cast<size_t>(band.top) * image.bytesPerRow();
  const size_t end = static_cast<size_t>(band.bottom) * image.bytesPerRow();
  return PixelImage::make(image.width(), band.height(), image.bytesPerRow(),
                          std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(end)));
}

// A box found in a band, in the frame's normalised coordinates.
NormalizedRect inFrame(const NormalizedRect& box, const RowSpan& band, int64_t frameHeight) {
  const double frame = static_cast<double>(frameHeight);
  const double bandHeight = static_cast<double>(band.height());
  const double bandBottomFromFrameBottom = frame - static_cast<double>(band.bottom);
  return NormalizedRect{box.minX(), (bandBottomFromFrameBottom + box.minY() * bandHeight) / frame, box.absWidth(),
                        box.absHeight() * bandHeight / frame};
}

}  // namespace

ChangedRegionOCREngine::ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine)
    : ChangedRegionOCREngine(std::move(engine), Options{}) {}

ChangedRegionOCREngine::ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine, Options options)
    : engine_(std::move(engine)), options_(options) {
  if (!engine_) throw std::invalid_argument("changed-region recognition needs an engine");
  if (!(options_.maxChangedShare > 0 && options_.maxChangedShare <= 1) || options_.fullEvery < 1 ||
      options_.forgetAfterFrames < 1) {
    throw std::invalid_argument("changed-region recognition needs a share in (0, 1] and counts of at least 1");
  }
}

std::vector<OCRLine> ChangedRegionOCREngine::recognizeText(const PixelImage& image) {
  return engine_->recognizeText(image);
}

size_t ChangedRegionOCREngine::rememberedDisplays() const {
  std::lock_guard lock(mu_);
  return displays_.size();
}

std::optional<ChangedRegionOCREngine::DisplayState> ChangedRegionOCREngine::takeState(int64_t displayId) {
  std::lock_guard lock(mu_);
  ++frameCount_;
  std::erase_if(displays_, [&](const auto& entry) { return frameCount_ - entry.second.lastSeen > options_.forgetAfterFrames; });
  // Taken out while the frame is read: a second frame of the same display read meanwhile (a
  // retried job) finds nothing and reads in full instead of racing on the same state.
  const auto it = displays_.find(displayId);
  if (it == displays_.end()) return std::nullopt;
  DisplayState state = std::move(it->second);
  displays_.erase(it);
  return state;
}

void ChangedRegionOCREngine::putState(int64_t displayId, DisplayState state) {
  std::lock_guard lock(mu_);
  state.lastSeen = frameCount_;
  displays_.insert_or_assign(displayId, std::move(state));
}

std::vector<OCRLine> ChangedRegionOCREngine::recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) {
  if (!displayId) return engine_->recognizeText(image);

  std::vector<uint64_t> signatures = pieceSignatures(image);
  std::optional<DisplayState> previous = takeState(*displayId);
  DisplayState next;
  next.width = image.width();
  next.height = image.height();

  std::vector<RowSpan> bands;
  std::vector<RowSpan> lineRows;
  bool readAll = !previous || previous->width != image.width() || previous->height != image.height() ||
                 previous->framesSinceFull + 1 >= options_.fullEvery;
  if (!readAll) {
    for (const OCRLine& line : previous->lines) {
      // A line without a box cannot be placed in a band; only a full reading replaces it.
      if (!line.boundingBox) {
        readAll = true;
        break;
      }
      lineRows.push_back(rowsOf(*line.boundingBox, image.height()));
    }
  }
  if (!readAll) {
    bands = changedBands(previous->pieceSignatures, signatures, image, lineRows);
    int64_t changedRows = 0;
    for (const RowSpan& band : bands) changedRows += band.height();
    readAll = static_cast<double>(changedRows) > options_.maxChangedShare * static_cast<double>(image.height());
  }

  if (readAll) {
    next.lines = engine_->recognizeText(image);
    next.framesSinceFull = 0;
  } else {
    std::vector<std::vector<OCRLine>> found;
    found.reserve(bands.size());
    for (const RowSpan& band : bands) {
      std::vector<OCRLine> lines = engine_->recognizeText(*cropRows(image, band));
      for (OCRLine& line : lines) {
        if (line.boundingBox) line.boundingBox = inFrame(*line.boundingBox, band, image.height());
      }
      found.push_back(std::move(lines));
    }
    // Previous lines keep their order; a band's lines take the place of the first line it
    // replaces, or come before the first kept line below them.
    std::vector<bool> placed(bands.size(), false);
    const auto place = [&](size_t b) {
      if (placed[b]) return;
      placed[b] = true;
      for (OCRLine& line : found[b]) next.lines.push_back(std::move(line));
    };
    for (size_t i = 0; i < previous->lines.size(); ++i) {
      const RowSpan& line = lineRows[i];
      const int64_t middle = (line.top + line.bottom) / 2;
      const auto inside = std::find_if(bands.begin(), bands.end(),
                                       [&](const RowSpan& band) { return middle >= band.top && middle < band.bottom; });
      if (inside != bands.end()) {
        place(static_cast<size_t>(inside - bands.begin()));
        continue;
      }
      for (size_t b = 0; b < bands.size(); ++b) {
        if (bands[b].bottom <= line.top) place(b);
      }
      next.lines.push_back(std::move(previous->lines[i]));
    }
    for (size_t b = 0; b < bands.size(); ++b) place(b);
    next.framesSinceFull = previous->framesSinceFull + 1;
  }
  next.pieceSignatures = std::move(signatures);
  std::vector<OCRLine> result = next.lines;
  putState(*displayId, std::move(next));
  return result;
}

}  // namespace orlume
