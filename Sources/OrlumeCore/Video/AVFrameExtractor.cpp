#include "OrlumeCore/Video/AVFrameExtractor.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

struct ChunkRow {
  int64_t capturedWallclock = 0;
  std::optional<int64_t> endedWallclock;
  std::string filePath;
};

// Never throws: a missing, unfinished or undecodable file has no frame to show.
std::shared_ptr<const PixelImage> imageAt(const fs::path& file, int64_t offsetNanos) noexcept {
  try {
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;
    return FFmpegMovieReader::frameAt(file, offsetNanos);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

AVFrameExtractor::AVFrameExtractor(fs::path baseDirectory, std::shared_ptr<DatabaseReader> dbPool,
                                   std::shared_ptr<const MediaVault> vault)
    : baseDirectory_(std::move(baseDirectory)), dbPool_(std::move(dbPool)), vault_(std::move(vault)) {}

std::shared_ptr<const PixelImage> AVFrameExtractor::extract(const FrameLocator& locator) {
  const int64_t t = locator.captureNanos;
  const std::optional<ChunkRow> row = dbPool_->read([&](DatabaseConnection& c) -> std::optional<ChunkRow> {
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
  if (!row) return nullptr;
  if (row->endedWallclock && *row->endedWallclock < t) return nullptr;

  const fs::path file = baseDirectory_ / row->filePath;
  const int64_t offsetNanos = std::max<int64_t>(t - row->capturedWallclock, 0);
  if (!vault_) return imageAt(file, offsetNanos);
  return vault_->withDecryptedFile(file, [&](const fs::path& readable) { return imageAt(readable, offsetNanos); });
}

}  // namespace orlume
