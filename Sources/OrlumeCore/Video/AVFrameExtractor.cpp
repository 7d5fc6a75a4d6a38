#include "OrlumeCore/Video/AVFrameExtractor.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

// Never throws: a missing, unfinished or undecodable file has no frame to show.
std::shared_ptr<const PixelImage> imageAt(const fs::path& file, int64_t offsetNanos, bool writtenThrough) noexcept {
  try {
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;
    return FFmpegMovieReader::frameAt(file, offsetNanos, writtenThrough);
  } catch (...) {
    return nullptr;
  }
}

// The stored file's size and modification time: a chunk still being written grows, and a
// rewritten one is replaced, so a kept reader of an older state is let go of.
struct FileState {
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> fileState(const fs::path& file) noexcept {
  std::error_code ec;
  FileState state;
  state.size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  state.modified = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return state;
}

// The state of the file a chunk's row names: its sealed form when there is one.
std::optional<FileState> storedState(const fs::path& file) noexcept {
  if (auto sealed = fileState(fs::path(file.string() + MediaVault::encryptedSuffix))) return sealed;
  return fileState(file);
}

}  // namespace

struct AVFrameExtractor::Kept {
  std::mutex mu;
  fs::path file;  // as the chunk's row names it; empty when nothing is kept
  std::optional<FileState> state;
  std::optional<MediaVault::Readable> readable;  // a decrypted copy's cleanup, for a sealed chunk
  std::unique_ptr<FFmpegMovieReader::FrameCursor> cursor;
  KeptStatistics closed;  // of the cursors already let go of
  int64_t opens = 0;

  KeptStatistics statistics() const {
    KeptStatistics s = closed;
    s.opens = opens;
    if (cursor) {
      s.seeks += cursor->counters().seeks;
      s.decodedFrames += cursor->counters().decodedFrames;
    }
    return s;
  }

  void close() noexcept {
    if (cursor) {
      closed.seeks += cursor->counters().seeks;
      closed.decodedFrames += cursor->counters().decodedFrames;
    }
    cursor.reset();
    if (readable) readable->cleanup();
    readable.reset();
    file.clear();
    state.reset();
  }
};

AVFrameExtractor::AVFrameExtractor(fs::path baseDirectory, std::shared_ptr<DatabaseReader> dbPool,
                                   std::shared_ptr<const MediaVault> vault, Options options)
    : baseDirectory_(std::move(baseDirectory)),
      dbPool_(std::move(dbPool)),
      vault_(std::move(vault)),
      kept_(options.keepChunkOpen ? std::make_unique<Kept>() : nullptr) {}

AVFrameExtractor::~AVFrameExtractor() { release(); }

void AVFrameExtractor::release() noexcept {
  if (!kept_) return;
  std::lock_guard lock(kept_->mu);
  kept_->close();
}

AVFrameExtractor::KeptStatistics AVFrameExtractor::keptStatistics() const {
  if (!kept_) return {};
  std::lock_guard lock(kept_->mu);
  return kept_->statistics();
}

std::shared_ptr<const PixelImage> AVFrameExtractor::extractKept(Kept& kept, const fs::path& file, int64_t offsetNanos) {
  const std::optional<FileState> state = storedState(file);
  if (kept.cursor && (kept.file != file || kept.state != state)) kept.close();
  if (!kept.cursor) {
    if (!state) return nullptr;
    fs::path readable = file;
    if (vault_) {
      kept.readable = vault_->openReadable(file);  // throws as a sealed file that cannot be read does
      readable = kept.readable->url;
    }
    try {
      kept.cursor = std::make_unique<FFmpegMovieReader::FrameCursor>(readable);
    } catch (...) {
      kept.close();
      return nullptr;  // an unfinished or undecodable file has no frame to show
    }
    ++kept.opens;
    kept.file = file;
    kept.state = state;
  }
  try {
    return kept.cursor->frameAt(offsetNanos);
  } catch (...) {
    kept.close();
    return nullptr;
  }
}

std::optional<int64_t> AVFrameExtractor::openRecordingStart(const FrameLocator& locator) {
  const std::optional<ChunkRow> row = chunkRow(locator);
  if (!row || row->endedWallclock) return std::nullopt;
  return row->capturedWallclock;
}

std::optional<AVFrameExtractor::ChunkRow> AVFrameExtractor::chunkRow(const FrameLocator& locator) {
  const int64_t t = locator.captureNanos;
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<ChunkRow> {
    // "display_id IS ?" matches NULL with NULL and a number only with itself.
    Statement& statement = c.cachedStatement(
        "SELECT captured_wallclock, ended_wallclock, file_path FROM video_chunk "
        "WHERE deleted_at IS NULL AND captured_wallclock <= ? AND display_id IS ? "
        "ORDER BY captured_wallclock DESC LIMIT 1");
    Statement::ResetGuard reset{statement};
    statement.bindAll(t, locator.displayId);
    if (!statement.step()) return std::nullopt;
    return ChunkRow{statement.get<int64_t>(0), statement.get<std::optional<int64_t>>(1), statement.get<std::string>(2)};
  });
}

std::shared_ptr<const PixelImage> AVFrameExtractor::extract(const FrameLocator& locator) {
  const int64_t t = locator.captureNanos;
  const std::optional<ChunkRow> row = chunkRow(locator);
  if (!row) return nullptr;
  if (row->endedWallclock && *row->endedWallclock < t) return nullptr;

  const fs::path file = baseDirectory_ / row->filePath;
  const int64_t offsetNanos = std::max<int64_t>(t - row->capturedWallclock, 0);
  // A chunk still being written holds its frames only up to its last written fragment: the
  // frame before the instant may be an older picture, not the instant's own (which may be one
  // counted as a repeat of it, or not written yet). Only a frame written at or after the instant
  // tells the two apart; until then there is nothing of this instant to show.
  const bool open = !row->endedWallclock;
  if (kept_ && !open) {
    std::unique_lock lock(kept_->mu, std::try_to_lock);
    if (lock.owns_lock()) return extractKept(*kept_, file, offsetNanos);
  }
  if (!vault_) return imageAt(file, offsetNanos, open);
  return vault_->withDecryptedFile(file,
                                   [&](const fs::path& readable) { return imageAt(readable, offsetNanos, open); });
}

}  // namespace orlume
