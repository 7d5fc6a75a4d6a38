#include "OrlumeCore/Video/SensitiveScrubber.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "OrlumeCore/Capture/FrameRedactor.hpp"
#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"
#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Crypto/MediaCrypto.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScanSQL =
    "SELECT o.id, o.moment_id, o.text, m.captured_wallclock, m.display_id\n"
    "FROM ocr_observation o JOIN moment m ON m.id = o.moment_id\n"
    "WHERE o.deleted_at IS NULL";

constexpr std::string_view kPendingSQL =
    "SELECT DISTINCT m.id, m.captured_wallclock, m.display_id\n"
    "FROM (SELECT detail FROM capture_state_event\n"
    "      WHERE kind = 'user_forget' AND json_valid(detail)\n"
    "        AND json_extract(detail, '$.scrub') = 'sensitive') e\n"
    "JOIN moment m ON m.id = CAST(json_extract(e.detail, '$.moment') AS INTEGER)";

// The newest scrub event per chunk and per moment: a chunk rewritten after a moment's text was
// scrubbed already shows that moment pixelated.
constexpr std::string_view kLatestChunkEventsSQL =
    "SELECT CAST(json_extract(detail, '$.chunk') AS INTEGER), MAX(id) FROM capture_state_event\n"
    "WHERE kind = 'user_forget' AND json_valid(detail) AND json_extract(detail, '$.scrub') = 'sensitive'\n"
    "  AND json_extract(detail, '$.chunk') IS NOT NULL\n"
    "GROUP BY 1";
constexpr std::string_view kLatestMomentEventsSQL =
    "SELECT CAST(json_extract(detail, '$.moment') AS INTEGER), MAX(id) FROM capture_state_event\n"
    "WHERE kind = 'user_forget' AND json_valid(detail) AND json_extract(detail, '$.scrub') = 'sensitive'\n"
    "  AND json_extract(detail, '$.moment') IS NOT NULL\n"
    "GROUP BY 1";

constexpr std::string_view kCoveringChunkSQL =
    "SELECT * FROM video_chunk\n"
    "WHERE deleted_at IS NULL AND captured_wallclock <= ? AND display_id IS ?\n"
    "ORDER BY captured_wallclock DESC LIMIT 1";

constexpr std::string_view kMovieExtension = ".mov";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool fileExists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void removeQuietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Runs its action when the scope ends, whatever way it ends.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (action_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void dismiss() { action_ = nullptr; }

 private:
  std::function<void()> action_;
};

std::optional<int64_t> parseCounter(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

SensitiveScrubber::ScrubError::ScrubError(Code code, int64_t chunkId, const std::string& cause)
    : std::runtime_error((code == Code::reencodeFailed ? "chunk " + std::to_string(chunkId) + " could not be re-encoded"
                                                       : "chunk " + std::to_string(chunkId) +
                                                             " could not be decoded into frames") +
                         (cause.empty() ? std::string() : ": " + cause)),
      code_(code),
      chunkId_(chunkId) {}

SensitiveScrubber::SensitiveScrubber(std::shared_ptr<DatabaseReader> dbPool, Log log, Clock now,
                                     std::shared_ptr<VideoChunkEncoderFactory> encoders, Sleep sleep)
    : dbPool_(std::move(dbPool)),
      writer_(std::dynamic_pointer_cast<DatabaseWriter>(dbPool_)),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      now_(now ? std::move(now) : Clock([] { return CaptureClock::now(); })),
      encoders_(encoders ? std::move(encoders) : makeFFmpegChunkEncoderFactory()),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](int64_t nanos) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanos)); })) {}

DatabaseWriter& SensitiveScrubber::writer() const {
  if (!writer_) throw std::logic_error("the sensitive scrubber was built over a read-only database pool");
  return *writer_;
}

std::string SensitiveScrubber::textEventDetail(int64_t momentId, int64_t panCount) {
  return "{\"scrub\":\"sensitive\",\"moment\":" + std::to_string(momentId) + ",\"pan\":" + std::to_string(panCount) +
         "}";
}

std::string SensitiveScrubber::chunkEventDetail(int64_t chunkId, int64_t momentCount) {
  return "{\"scrub\":\"sensitive\",\"chunk\":" + std::to_string(chunkId) +
         ",\"moments\":" + std::to_string(momentCount) + "}";
}

std::vector<SensitiveScrubber::AffectedRow> SensitiveScrubber::scanText() const {
  return dbPool_->read([](DatabaseConnection& c) {
    std::vector<AffectedRow> rows;
    c.forEach(kScanSQL, [&](const Statement& row) {
      const std::string text = row.get<std::string>(2);
      // The cheap whole-text test first: most screens hold no card number.
      if (SensitiveContentDetector::panRanges(text).empty()) return;
      std::vector<OCRLine> lines;
      size_t start = 0;
      while (true) {
        const size_t newline = text.find('\n', start);
        lines.emplace_back(text.substr(start, newline == std::string::npos ? std::string::npos : newline - start), 1.0f);
        if (newline == std::string::npos) break;
        start = newline + 1;
      }
      // Lines without a box all count as near the card number, so its details go on any line.
      const SensitiveDetection detection = SensitiveContentDetector::scan(lines);
      std::string redacted;
      for (size_t i = 0; i < detection.lines.size(); ++i) {
        if (i > 0) redacted.push_back('\n');
        redacted += detection.lines[i].text;
      }
      rows.push_back({row.get<int64_t>(0), row.get<int64_t>(1), row.get<int64_t>(3),
                      row.get<std::optional<int64_t>>(4), std::move(redacted), detection.panCount});
    });
    return rows;
  });
}

std::vector<SensitiveScrubber::AffectedRow> SensitiveScrubber::pendingFromEvents() const {
  return dbPool_->read([](DatabaseConnection& c) {
    std::vector<AffectedRow> rows;
    c.forEach(kPendingSQL, [&](const Statement& row) {
      rows.push_back({0, row.get<int64_t>(0), row.get<int64_t>(1), row.get<std::optional<int64_t>>(2), "", 0});
    });
    return rows;
  });
}

std::vector<SensitiveScrubber::AffectedChunk> SensitiveScrubber::affectedChunks(
    const std::vector<AffectedRow>& rows) const {
  if (rows.empty()) return {};
  std::map<int64_t, int64_t> chunkRewrittenAt;  // chunk id -> newest chunk-scrub event id
  std::map<int64_t, int64_t> momentScrubbedAt;  // moment id -> newest text-scrub event id
  dbPool_->read([&](DatabaseConnection& c) {
    c.forEach(kLatestChunkEventsSQL, [&](const Statement& row) {
      chunkRewrittenAt[row.get<int64_t>(0)] = row.get<int64_t>(1);
    });
    c.forEach(kLatestMomentEventsSQL, [&](const Statement& row) {
      momentScrubbedAt[row.get<int64_t>(0)] = row.get<int64_t>(1);
    });
  });

  std::map<int64_t, AffectedChunk> byId;
  for (const AffectedRow& row : rows) {
    const int64_t t = row.momentWallclock;
    const std::optional<VideoChunk> chunk = dbPool_->read([&](DatabaseConnection& c) -> std::optional<VideoChunk> {
      Statement& statement = c.cachedStatement(kCoveringChunkSQL);
      Statement::ResetGuard reset{statement};
      statement.bindAll(t, row.displayId);
      if (!statement.step()) return std::nullopt;
      return VideoChunk::fromRow(statement);
    });
    if (!chunk) continue;
    // Earlier chunks are never tried: chunks of one display do not overlap.
    if (chunk->endedWallclock && *chunk->endedWallclock < t) continue;
    // Already rewritten since this moment's text was scrubbed (a moment not scrubbed yet, just
    // found by this run's scan, always counts).
    const auto rewritten = chunkRewrittenAt.find(chunk->id);
    const auto scrubbed = momentScrubbedAt.find(row.momentId);
    if (rewritten != chunkRewrittenAt.end() && scrubbed != momentScrubbedAt.end() &&
        rewritten->second > scrubbed->second) {
      continue;
    }
    auto [entry, created] = byId.try_emplace(chunk->id);
    if (created) entry->second.chunk = *chunk;
    entry->second.momentNanos.push_back(t);
  }

  std::vector<AffectedChunk> result;
  result.reserve(byId.size());
  for (auto& [id, entry] : byId) result.push_back(std::move(entry));
  return result;
}

void SensitiveScrubber::insertEvent(DatabaseConnection& db, const std::string& detail) const {
  CaptureInstant at = now_();
  // Events are keyed by their nanosecond; rows written in quick succession (or by the daemon at
  // the same instant) take the next free one instead of failing the whole transaction.
  while (db.scalar<int64_t>("SELECT 1 FROM capture_state_event WHERE id = ?", at.wallclockNanos)) {
    ++at.wallclockNanos;
  }
  CaptureStateEvent(at, CaptureStateEvent::Kind::userForget, detail).insert(db);
}

void SensitiveScrubber::applyTextRedactions(const std::vector<AffectedRow>& rows) const {
  if (rows.empty()) return;
  writer().write([&](DatabaseConnection& c) {
    for (const AffectedRow& row : rows) {
      c.execute("UPDATE ocr_observation SET text = ? WHERE id = ?", row.redactedText, row.obsId);
      // The old vector was made from the secret; the next embedding sweep embeds the redacted text.
      EmbeddingStore::forget(EmbeddingStore::Source::ocr, row.obsId, c);
      insertEvent(c, textEventDetail(row.momentId, row.panCount));
    }
  });
}

std::vector<int64_t> SensitiveScrubber::affectedOffsets(const AffectedChunk& chunk) {
  std::vector<int64_t> offsets;
  offsets.reserve(chunk.momentNanos.size());
  for (int64_t m : chunk.momentNanos) offsets.push_back(std::max<int64_t>(m - chunk.chunk.capturedWallclock, 0));
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

std::string SensitiveScrubber::scrubbedFileName(std::string_view storedName) {
  std::string_view stem = storedName;
  if (endsWith(stem, MediaVault::encryptedSuffix)) stem.remove_suffix(std::string_view(MediaVault::encryptedSuffix).size());
  if (endsWith(stem, kMovieExtension)) stem.remove_suffix(kMovieExtension.size());
  const std::string_view marker = scrubbedMarker;
  if (endsWith(stem, marker)) {
    stem.remove_suffix(marker.size());
    return std::string(stem) + std::string(marker) + "-2" + std::string(kMovieExtension);
  }
  // "<base>-scrubbed-<n>" becomes "<base>-scrubbed-<n+1>".
  const size_t dash = stem.rfind('-');
  if (dash != std::string_view::npos && dash >= marker.size() && stem.substr(dash - marker.size(), marker.size()) == marker) {
    if (const std::optional<int64_t> counter = parseCounter(stem.substr(dash + 1))) {
      return std::string(stem.substr(0, dash)) + "-" + std::to_string(*counter + 1) + std::string(kMovieExtension);
    }
  }
  return std::string(stem) + std::string(marker) + std::string(kMovieExtension);
}

std::string SensitiveScrubber::replacedFilePath(std::string_view oldFilePath, std::string_view newName) {
  const size_t slash = oldFilePath.rfind('/');
  if (slash == std::string_view::npos) return std::string(newName);
  return std::string(oldFilePath.substr(0, slash)) + "/" + std::string(newName);
}

bool SensitiveScrubber::showsAnOffset(std::span<const int64_t> sortedOffsets, bool isFirst, int64_t time,
                                      std::optional<int64_t> nextTime) {
  if (sortedOffsets.empty()) return false;
  if (isFirst && sortedOffsets.front() < time) return true;
  const auto atOrAfter = std::lower_bound(sortedOffsets.begin(), sortedOffsets.end(), time);
  if (atOrAfter == sortedOffsets.end()) return false;
  return !nextTime || *atOrAfter < *nextTime;
}

SensitiveScrubber::ChunkOutcome SensitiveScrubber::scrubChunk(const AffectedChunk& affected,
                                                              const fs::path& baseDirectory,
                                                              const std::shared_ptr<const MediaVault>& vault,
                                                              OCREngine& ocr) const {
  const VideoChunk& chunk = affected.chunk;
  if (affected.isOpen()) return ChunkOutcome::leftOpen;

  const fs::path stored = baseDirectory / chunk.filePath;
  const fs::path storedTwin = stored.string() + MediaVault::encryptedSuffix;
  if (!fileExists(stored) && !fileExists(storedTwin)) {
    log_("scrub: chunk " + std::to_string(chunk.id) + " file missing (" + chunk.filePath +
         ") \u2014 text scrubbed, no video to rewrite");
    return ChunkOutcome::fileMissing;
  }

  const std::vector<int64_t> offsets = affectedOffsets(affected);
  const std::string plainName = scrubbedFileName(stored.filename().string());
  const fs::path folder = stored.parent_path();
  fs::path finalFile = folder / plainName;

  if (vault) {
    // Plaintext of a sealed store never lands beside the media: the decrypted chunk and the new
    // file before sealing live in the vault's private folder and go on every path.
    const MediaVault::Readable readable = vault->openReadable(stored);
    const ScopeExit removeReadable(readable.cleanup);
    const fs::path output = vault->createTemporaryFile(std::string(kMovieExtension));
    const ScopeExit removeOutput([output] { removeQuietly(output); });
    reencode(readable.url, output, affected, offsets, ocr);
    finalFile = fs::path(finalFile.string() + MediaVault::encryptedSuffix);
    MediaCrypto::encryptFile(output, finalFile, vault->key());
  } else {
    removeQuietly(finalFile);  // an earlier failed attempt's file is replaced, not appended to
    ScopeExit removePartial([finalFile] { removeQuietly(finalFile); });
    reencode(stored, finalFile, affected, offsets, ocr);
    removePartial.dismiss();
  }

  const std::string finalName = finalFile.filename().string();
  const std::string newPath = replacedFilePath(chunk.filePath, finalName);
  writer().write([&](DatabaseConnection& c) {
    c.execute("UPDATE video_chunk SET file_path = ? WHERE id = ?", newPath, chunk.id);
    insertEvent(c, chunkEventDetail(chunk.id, static_cast<int64_t>(affected.momentNanos.size())));
  });

  // The row names the new file now; both forms of the old one go (a row naming the plain path
  // may have been read through its sealed twin).
  if (stored != finalFile) removeQuietly(stored);
  if (!endsWith(stored.string(), MediaVault::encryptedSuffix) && storedTwin != finalFile) removeQuietly(storedTwin);

  log_("scrub: chunk " + std::to_string(chunk.id) + " re-encoded \u2192 " + finalName + " (" +
       std::to_string(affected.momentNanos.size()) + " affected moment(s))");
  return ChunkOutcome::rewritten;
}

void SensitiveScrubber::reencode(const fs::path& readable, const fs::path& output, const AffectedChunk& affected,
                                 const std::vector<int64_t>& offsets, OCREngine& ocr) const {
  using Frame = FFmpegMovieReader::FrameSequence::Frame;
  const int64_t chunkId = affected.chunk.id;

  // Reading errors make the chunk unreadable, writing errors make the rewrite fail.
  const auto reading = [&](auto&& step) {
    try {
      return step();
    } catch (const VideoCodecError& error) {
      throw ScrubError(ScrubError::Code::unreadableChunk, chunkId, error.what());
    }
  };
  const auto writing = [&](auto&& step) {
    try {
      return step();
    } catch (const VideoCodecError& error) {
      throw ScrubError(ScrubError::Code::reencodeFailed, chunkId, error.what());
    }
  };

  const int64_t lengthNanos = reading([&] { return FFmpegMovieReader::summarize(readable).durationNanos; });
  FFmpegMovieReader::FrameSequence frames = reading([&] { return FFmpegMovieReader::FrameSequence(readable); });

  std::unique_ptr<VideoChunkEncoder> encoder;
  int64_t lastTime = 0;
  const auto write = [&](Frame frame, bool isFirst, std::optional<int64_t> nextTime) {
    std::shared_ptr<const PixelImage> image = frame.image;
    // The last frame at or before a moment is the one that showed it: the chunk writer leaves
    // out frames that repeat the one before.
    if (showsAnOffset(offsets, isFirst, frame.presentationNanos, nextTime)) {
      std::vector<NormalizedRect> regions;
      try {
        regions = SensitiveContentDetector::scan(ocr.recognizeText(*image)).flaggedRegions;
      } catch (const RecognitionCutOff& error) {
        // A frame the recogniser cannot read within its work bound (a picture of fine ink beside
        // the card) is one whose card it cannot find again; a stop is no reading at all.
        if (error.cause() == RecognitionCutOff::Cause::stopped) throw;
      }
      // A frame of an affected moment whose card the recogniser cannot find again is covered
      // whole: the card was there when its text was stored.
      if (regions.empty()) regions.push_back(NormalizedRect::unit());
      image = FrameRedactor::redact(image, regions);
      if (!image) throw ScrubError(ScrubError::Code::reencodeFailed, chunkId, "the frame could not be pixelated");
    }
    if (!encoder) {
      encoder = writing([&] {
        return encoders_->start(output, image->width(), image->height(), VideoCompressionConfig::defaultConfig());
      });
    }
    for (int sleeps = 0; !encoder->isReadyForMoreMediaData(); ++sleeps) {
      if (sleeps == readinessPollLimit) {
        throw ScrubError(ScrubError::Code::reencodeFailed, chunkId, "the encoder stayed busy");
      }
      sleep_(readinessPollNanos);
    }
    writing([&] { encoder->append(*image, frame.presentationNanos); });
    lastTime = frame.presentationNanos;
  };

  // One frame of look-ahead: whether a frame shows a moment depends on when the next one starts.
  std::optional<Frame> current = reading([&] { return frames.next(); });
  if (!current) throw ScrubError(ScrubError::Code::unreadableChunk, chunkId, "the chunk holds no frame");
  bool isFirst = true;
  while (current) {
    std::optional<Frame> following = reading([&] { return frames.next(); });
    write(std::move(*current), isFirst,
          following ? std::optional<int64_t>(following->presentationNanos) : std::nullopt);
    current = std::move(following);
    isFirst = false;
  }
  writing([&] { encoder->finish(std::max(lengthNanos, lastTime)); });
}

}  // namespace orlume
