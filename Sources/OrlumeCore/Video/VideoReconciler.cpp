#include "OrlumeCore/Video/VideoReconciler.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <vector>

#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Common/FolderListing.hpp"

namespace orlume::VideoReconciler {

namespace fs = std::filesystem;

namespace {

// The standard integer reading: an optional sign, then ASCII digits only, within range.
std::optional<int64_t> readInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read as the negative magnitude so that the least 64-bit value fits too.
  std::string digits = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Modification time in wall-clock nanoseconds; nothing when it cannot be read.
std::optional<int64_t> modifiedNanos(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Whether a live row still names this very file: then it is never deleted.
bool liveRowPointsAt(DatabaseWriter& dbPool, int64_t id, const std::string& filePath) {
  try {
    return dbPool.read([&](DatabaseConnection& c) {
      return c.scalar<int64_t>("SELECT 1 FROM video_chunk WHERE id = ? AND deleted_at IS NULL AND file_path = ?", id,
                               filePath)
          .has_value();
    });
  } catch (...) {
    // Unknown: keep the file, it costs only space.
    return true;
  }
}

// The movie's length and frames; nothing when it cannot be read as a movie.
std::optional<FFmpegMovieReader::MovieSummary> summarizeQuietly(const fs::path& file) noexcept {
  try {
    return FFmpegMovieReader::summarize(file);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<ChunkName> parse(std::string_view name) {
  const std::string_view prefix = VideoChunk::fileNamePrefix;
  const std::string_view extension = VideoChunk::fileExtension;
  if (name.size() < prefix.size() + extension.size() || name.substr(0, prefix.size()) != prefix ||
      !endsWith(name, extension)) {
    return std::nullopt;
  }
  const std::string_view stem = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
  const size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view displayPart = stem.substr(0, dash);
  const std::optional<int64_t> start = readInt64(stem.substr(dash + 1));
  if (!start || displayPart.empty()) return std::nullopt;
  if (displayPart == "x") return ChunkName{std::nullopt, *start};
  const std::optional<int64_t> display = readInt64(displayPart);
  if (!display) return std::nullopt;
  return ChunkName{display, *start};
}

int64_t reconcile(const fs::path& videoDirectory, const std::shared_ptr<DatabaseWriter>& dbPool,
                  const std::shared_ptr<const MediaVault>& vault, const std::string& relativeDirectory,
                  int64_t minAgeNanos, const Clock& now, const OffsetClock& tzOffset, const Log& log) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };

  const std::optional<std::vector<std::string>> listing = entryNamesIn(videoDirectory);
  if (!listing) return 0;
  const std::vector<std::string>& names = *listing;
  const std::set<std::string> listed(names.begin(), names.end());

  std::vector<std::string> candidates;
  for (const std::string& name : names) {
    if (endsWith(name, MediaVault::encryptedSuffix) || !parse(name)) continue;
    if (listed.count(name + MediaVault::encryptedSuffix) != 0) {
      removeQuietly(videoDirectory / name);
      say("video: reconcile \u2014 dropped plaintext duplicate " + name + " (encrypted copy exists)");
      continue;
    }
    candidates.push_back(name);
  }
  if (candidates.empty()) return 0;

  const int64_t nowNanos = now ? now() : CaptureClock::wallclockNanosNow();
  std::sort(candidates.begin(), candidates.end());
  int64_t count = 0;
  for (const std::string& name : candidates) {
    const ChunkName parsed = *parse(name);
    const fs::path file = videoDirectory / name;
    if (const auto modified = modifiedNanos(file);
        modified && static_cast<__int128>(nowNanos) - *modified < minAgeNanos) {
      continue;
    }

    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const std::optional<FFmpegMovieReader::MovieSummary> movie = summarizeQuietly(file);
    // A chunk with frames is kept even when its length reads 0 (a lone frame); one without
    // frames, or unreadable, is a stray unless a live row still names it.
    const bool empty = ec || size == 0 || !movie || movie->frameCount == 0;
    if (empty && !liveRowPointsAt(*dbPool, parsed.startNanos, relativeDirectory + "/" + name)) {
      removeQuietly(file);
      say("video: reconcile \u2014 deleted empty/zero-duration stray " + name);
      continue;
    }

    std::string finalName = name;
    if (vault) {
      try {
        vault->encrypt(file);
        finalName += MediaVault::encryptedSuffix;
      } catch (const std::exception& error) {
        say("video: reconcile \u2014 \u26a0\ufe0f encrypt failed for " + name + ": " + error.what() +
            " \u2014 leaving plaintext");
        continue;
      }
    }

    const int64_t durationNanos = movie ? std::max<int64_t>(movie->durationNanos, 0) : 0;
    const int64_t durationMs = durationNanos / 1'000'000;
    const std::string filePath = relativeDirectory + "/" + finalName;
    try {
      dbPool->write([&](DatabaseConnection& c) {
        if (std::optional<VideoChunk> row = VideoChunk::fetchOne(c, parsed.startNanos)) {
          if (!row->endedWallclock) row->endedWallclock = parsed.startNanos + durationNanos;
          if (!row->durationMs) row->durationMs = durationMs;
          row->filePath = filePath;
          row->update(c);
        } else {
          const int64_t offset = tzOffset ? tzOffset() : TimeZone::current().offsetSeconds(nowNanos / 1'000'000'000);
          const CaptureInstant start{parsed.startNanos, 0, offset, 0};
          VideoChunk chunk(start, parsed.displayId, filePath);
          chunk.endedWallclock = parsed.startNanos + durationNanos;
          chunk.durationMs = durationMs;
          chunk.insert(c);
        }
      });
    } catch (...) {
      // The file is secured; its row is tried again at the next start (without a vault).
    }
    ++count;
    say("video: reconcile \u2014 secured " + name + " \u2192 " + finalName + " (" + std::to_string(durationMs) +
        " ms, display " + (parsed.displayId ? std::to_string(*parsed.displayId) : std::string("-")) + ")");
  }
  if (count >= 1) {
    say("video: reconcile \u2014 secured " + std::to_string(count) + " stranded plaintext chunk(s) at rest (#90)");
  }
  return count;
}

}  // namespace orlume::VideoReconciler
