#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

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

struct RowSpan {
  int64_t top = 0;     // first row, from the top
  int64_t bottom = 0;  // one past the last row
  int64_t height() const { return bottom - top; }
};

// Keeps the pixels of a frame, rows packed one after another, to compare the next frame with.
// The previous frame's buffer is reused when it has the size: a fresh one costs more than the
// copy (zeroing it, and the page faults of megabytes of new memory).
void keepPixels(const PixelImage& image, std::vector<uint8_t>& pixels) {
  const size_t rowBytes = static_cast<size_t>(image.width()) * PixelImage::bytesPerPixel;
  pixels.resize(rowBytes * static_cast<size_t>(image.height()));
  for (int64_t y = 0; y < image.height(); ++y) std::memcpy(pixels.data() + static_cast<size_t>(y) * rowBytes, image.row(y), rowBytes);
}

// The columns of a row where two frames differ: from the first differing pixel to one past the
// last; empty (left == right) when the row is unchanged. Exact to the pixel, so that a change
// beside a line (a scroll bar's thumb, a status field) never makes the line's own columns count
// as changed.
struct ColumnSpan {
  int64_t left = 0;
  int64_t right = 0;
  bool empty() const { return left >= right; }
};

ColumnSpan changedColumns(const uint8_t* before, const uint8_t* now, int64_t width) {
  const size_t rowBytes = static_cast<size_t>(width) * PixelImage::bytesPerPixel;
  if (std::memcmp(before, now, rowBytes) == 0) return {};
  size_t first = 0;
  while (first + 8 <= rowBytes && std::memcmp(before + first, now + first, 8) == 0) first += 8;
  while (before[first] == now[first]) ++first;
  size_t last = rowBytes;  // one past the last differing byte
  while (last >= first + 8 && std::memcmp(before + last - 8, now + last - 8, 8) == 0) last -= 8;
  while (before[last - 1] == now[last - 1]) --last;
  return {static_cast<int64_t>(first / PixelImage::bytesPerPixel),
          static_cast<int64_t>((last - 1) / PixelImage::bytesPerPixel + 1)};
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

// A band to read: the rows that must be read (the changed rows grown to blank rows, and the
// previous lines it cuts) and, around them, the rows read for padding.
struct Band {
  RowSpan core;
  RowSpan read;
};

// The bands to read again: runs of changed rows, grown to rows that are blank in the columns
// where the run changed (so no new line is cut; a row crossing a window's frame or a
// neighbouring window is never blank across the whole screen, and bands grew to several lines
// for one typed character; an editor's hatched scroll bar, a few pixels left of its text, is
// never blank either, so the columns are the changed pixels' own, not wider pieces), then to
// every previous line they cut (so each such line is read whole), merged where close.
//
// Whether a band cuts a line is judged by its core, without the padding: the boxes of a dense
// text's lines overlap their neighbours' by a row or two, and a padded band cut the line above
// and the line below, and theirs in turn, until a typed character had the whole page read.
// The padding stops short of such a neighbour instead, entering its box by no more than a line
// touching the band may.
std::vector<RowSpan> changedBands(const std::vector<uint8_t>& before, const PixelImage& image,
                                  const std::vector<RowSpan>& lineRows) {
  const int64_t height = image.height();
  const size_t rowBytes = static_cast<size_t>(image.width()) * PixelImage::bytesPerPixel;
  const auto changed = [&](int64_t y) {
    return changedColumns(before.data() + static_cast<size_t>(y) * rowBytes, image.row(y), image.width());
  };
  std::vector<Band> bands;
  for (int64_t y = 0; y < height;) {
    ColumnSpan columns = changed(y);
    if (columns.empty()) {
      ++y;
      continue;
    }
    RowSpan core{y, y + 1};
    for (; core.bottom < height; ++core.bottom) {
      const ColumnSpan next = changed(core.bottom);
      if (next.empty()) break;
      columns = {std::min(columns.left, next.left), std::max(columns.right, next.right)};
    }
    y = core.bottom;
    const auto blank = [&](int64_t row) { return blankBetween(image, row, columns.left, columns.right); };
    const int64_t topLimit = std::max<int64_t>(0, core.top - maxGrowthRows);
    while (core.top > topLimit && !blank(core.top - 1)) --core.top;
    const int64_t bottomLimit = std::min(height, core.bottom + maxGrowthRows);
    while (core.bottom < bottomLimit && !blank(core.bottom)) ++core.bottom;
    RowSpan read = core;
    for (int64_t k = 0; k < paddingRows && read.top > 0 && blank(read.top - 1); ++k) --read.top;
    for (int64_t k = 0; k < paddingRows && read.bottom < height && blank(read.bottom); ++k) ++read.bottom;
    bands.push_back({core, read});
  }

  const auto inside = [](const RowSpan& line, const RowSpan& span) {
    return line.top >= span.top && line.bottom <= span.bottom;
  };
  for (bool grew = true; grew;) {
    grew = false;
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.read.top < b.read.top; });
    std::vector<Band> merged;
    for (const Band& band : bands) {
      if (!merged.empty() && band.read.top <= merged.back().read.bottom + mergeGapRows) {
        // The rows between the two are read now, so a line there is one the band cuts.
        merged.back().core.bottom = std::max(merged.back().core.bottom, band.core.bottom);
        merged.back().read.bottom = std::max(merged.back().read.bottom, band.read.bottom);
      } else {
        merged.push_back(band);
      }
    }
    bands = std::move(merged);
    for (Band& band : bands) {
      for (const RowSpan& line : lineRows) {
        const int64_t overlap = std::min(line.bottom, band.core.bottom) - std::max(line.top, band.core.top);
        // A line reaching past both edges of a thin core (a speck changed beside its words) is
        // cut however little the core is.
        const bool encloses = line.top < band.core.top && line.bottom > band.core.bottom;
        if ((overlap <= touchingRows && !encloses) || inside(line, band.core)) continue;
        band.core = {std::min(band.core.top, line.top), std::max(band.core.bottom, line.bottom)};
        if (!inside(line, band.read)) {
          band.read = {std::max<int64_t>(0, std::min(band.read.top, line.top - paddingRows)),
                       std::min(height, std::max(band.read.bottom, line.bottom + paddingRows))};
        }
        grew = true;
      }
    }
  }

  std::vector<RowSpan> spans;
  spans.reserve(bands.size());
  for (Band& band : bands) {
    for (const RowSpan& line : lineRows) {
      if (inside(line, band.read)) continue;
      if (line.top < band.core.top) band.read.top = std::max(band.read.top, std::min(band.core.top, line.bottom - touchingRows));
      if (line.bottom > band.core.bottom) band.read.bottom = std::min(band.read.bottom, std::max(band.core.bottom, line.top + touchingRows));
    }
    spans.push_back(band.read);
  }
  return spans;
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
    bands = changedBands(previous->pixels, image, lineRows);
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
      std::vector<OCRLine> lines = engine_->recognizeRows(image, band.top, band.bottom);
      for (OCRLine& line : lines) {
        if (line.boundingBox) line.boundingBox = inFrame(*line.boundingBox, band, image.height());
        for (OCRWord& word : line.words) word.box = inFrame(word.box, band, image.height());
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
  if (previous) next.pixels = std::move(previous->pixels);
  keepPixels(image, next.pixels);
  std::vector<OCRLine> result = next.lines;
  putState(*displayId, std::move(next));
  return result;
}

}  // namespace orlume
