// Takes card numbers out of what the store already holds: the stored screen text (rewritten with
// the card finder's markers, the full-text index following) and the video chunks that show the
// affected moments (rewritten with the card regions pixelated). Each rewrite leaves a
// "user_forget" state event; those events are the memory of video work still owed, so an
// interrupted or failed run is finished by the next one. Immutable once built and keeps no state
// between calls; its operations run one after another on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Video/VideoChunkEncoder.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class SensitiveScrubber {
 public:
  using Log = std::function<void(std::string_view)>;
  using Clock = std::function<CaptureInstant()>;
  using Sleep = std::function<void(int64_t nanos)>;

  static constexpr const char* scrubbedMarker = "-scrubbed";
  static constexpr int64_t readinessPollNanos = 5'000'000;
  static constexpr int readinessPollLimit = 400;

  // One stored text to rewrite, or (obsId 0, no text, no count) a moment carried over from the
  // events of an earlier run.
  struct AffectedRow {
    int64_t obsId = 0;
    int64_t momentId = 0;
    int64_t momentWallclock = 0;
    std::optional<int64_t> displayId;
    std::string redactedText;
    int64_t panCount = 0;

    bool operator==(const AffectedRow&) const = default;
  };

  // One chunk holding frames of affected moments: its row as read, and the capture time of every
  // affected row that falls in it, in the order the rows were given (repeats kept).
  struct AffectedChunk {
    VideoChunk chunk;
    std::vector<int64_t> momentNanos;

    // The daemon is still writing an open chunk: it is never rewritten.
    bool isOpen() const noexcept { return !chunk.endedWallclock; }
    bool operator==(const AffectedChunk&) const = default;
  };

  class ScrubError : public std::runtime_error {
   public:
    enum class Code {
      reencodeFailed,   // the new file could not be produced
      unreadableChunk,  // the stored chunk could not be decoded into frames
    };
    ScrubError(Code code, int64_t chunkId, const std::string& cause);

    Code code() const noexcept { return code_; }
    int64_t chunkId() const noexcept { return chunkId_; }
    bool operator==(const ScrubError& other) const noexcept {
      return code_ == other.code_ && chunkId_ == other.chunkId_;
    }

   private:
    Code code_;
    int64_t chunkId_;
  };

  enum class ChunkOutcome {
    rewritten,    // the new file is in place and the row points at it
    fileMissing,  // no stored file: only the text was scrubbed
    leftOpen,     // still being written: its moments wait for the next run
  };

  // `dbPool` may be read-only for the three read operations; the two writing operations need a
  // DatabaseWriter and throw std::logic_error otherwise. `now` stamps the events (default: the
  // capture clock), `encoders` writes the new chunk files (default: FFmpeg's), `sleep` waits for
  // an encoder that is not ready (default: a real sleep).
  SensitiveScrubber(std::shared_ptr<DatabaseReader> dbPool, Log log, Clock now = {},
                    std::shared_ptr<VideoChunkEncoderFactory> encoders = nullptr, Sleep sleep = {});

  // Every live OCR row whose text holds a card number, with its new text: card numbers become
  // "«pan-redacted»", and expiry dates and labelled security codes anywhere in that text
  // "«card-detail-redacted»"; line breaks stay. One read; throws the database's errors.
  std::vector<AffectedRow> scanText() const;

  // Each moment (once) named by a text-scrub event of an earlier run whose moment row still
  // exists, as a carried-over row. One read; throws the database's errors.
  std::vector<AffectedRow> pendingFromEvents() const;

  // The chunks that still owe a rewrite for the rows, sorted by chunk id. A row belongs to the
  // latest live chunk of its display (absent matches absent) that started at or before its
  // time, when that chunk is open or ended at or after it. A row is left out when no chunk
  // covers it, or when the chunk was already rewritten after the moment's latest text-scrub
  // event (so a chunk rewritten before is rewritten again for moments affected since). Open
  // chunks are returned too (see isOpen()). Throws the database's errors.
  std::vector<AffectedChunk> affectedChunks(const std::vector<AffectedRow>& rows) const;

  // Rewrites each row's text and records one text-scrub event per row, all in one write
  // transaction (all or nothing). An empty list opens no transaction.
  void applyTextRedactions(const std::vector<AffectedRow>& rows) const;

  // Rewrites one closed chunk: decodes its frames one at a time, recognises the text of the
  // frames that show affected moments and pixelates their card regions (the whole frame when
  // none is found), encodes every frame at its old time into "<stem>-scrubbed.mov" beside the
  // stored file (sealed as ".enc" with a vault), repoints the row and records a chunk-scrub event
  // in one transaction, then removes the old file. `baseDirectory` holds the database file;
  // `vault` is null for a plaintext store. With a vault, plaintext (the decrypted chunk, the new
  // file before sealing) exists only in the vault's private folder and is removed on every
  // path. An open chunk is left alone (leftOpen) and a chunk without any stored file is logged
  // (fileMissing). Throws ScrubError, or the error of the vault, the file system, the recogniser
  // or the database; then the old file and the row are as before.
  ChunkOutcome scrubChunk(const AffectedChunk& chunk, const std::filesystem::path& baseDirectory,
                          const std::shared_ptr<const MediaVault>& vault, OCREngine& ocr) const;

  // {"scrub":"sensitive","moment":<id>,"pan":<n>}
  static std::string textEventDetail(int64_t momentId, int64_t panCount);
  // {"scrub":"sensitive","chunk":<id>,"moments":<n>}
  static std::string chunkEventDetail(int64_t chunkId, int64_t momentCount);
  // Each moment's offset from the chunk's start, 0 at the least, ascending.
  static std::vector<int64_t> affectedOffsets(const AffectedChunk& chunk);
  // The plain name of the rewritten file for a stored file name: "<stem>-scrubbed.mov", the stem
  // being the name without a final ".enc" and then without a final ".mov". A name already
  // rewritten before gets a counter instead ("…-scrubbed-2.mov", "…-scrubbed-3.mov"), so the
  // new file never lands on the old one.
  static std::string scrubbedFileName(std::string_view storedName);
  // The old path's folder part (up to its last "/") followed by the new name.
  static std::string replacedFilePath(std::string_view oldFilePath, std::string_view newName);
  // Whether a frame shown from `time` until `nextTime` (the frame after it; none for the last
  // frame) shows one of the ascending offsets; the first frame also shows offsets before it.
  static bool showsAnOffset(std::span<const int64_t> sortedOffsets, bool isFirst, int64_t time,
                            std::optional<int64_t> nextTime);

 private:
  DatabaseWriter& writer() const;
  // Decodes, redacts and encodes frame by frame into `output`, holding at most two decoded
  // frames at a time whatever the chunk's length.
  void reencode(const std::filesystem::path& readable, const std::filesystem::path& output,
                const AffectedChunk& chunk, const std::vector<int64_t>& offsets, OCREngine& ocr) const;
  // Inserts a user_forget event stamped now, moved to the next free nanosecond when another
  // event holds that id already. Requires a write transaction on `db`.
  void insertEvent(DatabaseConnection& db, const std::string& detail) const;

  const std::shared_ptr<DatabaseReader> dbPool_;
  const std::shared_ptr<DatabaseWriter> writer_;  // null over a read-only pool
  const Log log_;
  const Clock now_;
  const std::shared_ptr<VideoChunkEncoderFactory> encoders_;
  const Sleep sleep_;
};

}  // namespace orlume
