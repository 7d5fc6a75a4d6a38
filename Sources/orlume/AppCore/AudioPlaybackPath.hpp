// The read path from a row of audio_segment to a sound that can be played: the store opened
// read-only with the right key, the segments that cover an instant or follow it, and one
// segment turned into a prepared, decodable file, decrypted into a private temporary copy when
// the store is encrypted. Never writes the database and never changes a media file. Its
// clients are the app's players and the audio self-test; the operations block on the key
// service, the disk and decryption, so the app calls them off its main thread. Stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"

namespace orlume::app {

// Why one segment cannot be played, as a short lower-case reason shown beside the control that
// failed: "no audio for this moment", "audio aged out", "audio not retained", "audio file aged
// out", "can't decode audio".
class PlaybackError : public std::runtime_error {
 public:
  explicit PlaybackError(const std::string& reason) : std::runtime_error(reason) {}
  std::string reason() const { return what(); }
};

// The resolved environment; a value that several threads may share.
struct AudioPlaybackEnv {
  std::shared_ptr<DatabaseReader> reader;
  // The folder of the database file; audio_segment.file_path is relative to it.
  std::filesystem::path baseDir;
  // Present exactly when the database is encrypted, made from the key that opened it.
  std::shared_ptr<const MediaVault> vault;
};

// One segment ready to play. Its file is readable until cleanup() runs; cleanup deletes a
// decrypted copy (a plain file is left alone), runs at most once, and runs at the latest when
// the value is destroyed, so no copy outlives its holder. Move-only; one owner at a time.
struct AudioPlaybackPath;

class LoadedAudio {
 public:
  LoadedAudio(std::filesystem::path url, double durationSeconds, int channels, int64_t segmentStart,
              std::function<void()> cleanup);
  ~LoadedAudio();
  LoadedAudio(LoadedAudio&& other) noexcept;
  LoadedAudio& operator=(LoadedAudio&& other) noexcept;
  LoadedAudio(const LoadedAudio&) = delete;
  LoadedAudio& operator=(const LoadedAudio&) = delete;

  const std::filesystem::path& url() const noexcept { return url_; }
  double durationSeconds() const noexcept { return durationSeconds_; }
  int channels() const noexcept { return channels_; }
  // The segment's captured_wallclock: a wall-clock instant minus it is an offset into the file.
  int64_t segmentStart() const noexcept { return segmentStart_; }
  // Where playback would start, in seconds from the file's start.
  double currentTime() const noexcept { return currentTime_; }
  void setCurrentTime(double seconds) noexcept { currentTime_ = seconds; }

  void cleanup() noexcept;

 private:
  friend struct AudioPlaybackPath;  // fills in the format once the file proved decodable

  std::filesystem::path url_;
  double durationSeconds_ = 0;
  int channels_ = 0;
  int64_t segmentStart_ = 0;
  double currentTime_ = 0;
  std::function<void()> cleanup_;
};

// A playable segment found by a time query.
struct SegmentRef {
  int64_t id = 0;
  std::string source;  // as stored: "system" or "microphone"
  int64_t start = 0;   // captured_wallclock
  // ended_wallclock; else start + duration_ms ms; else start itself.
  int64_t end = 0;

  bool operator==(const SegmentRef&) const = default;
};

struct AudioPlaybackPath {
  // The default store read-only with the stored key when it is encrypted (never a new key),
  // its folder, and the vault whose decrypted copies go to the private runtime folder. Throws
  // the error of the step that failed (StoreError::databaseMissing without a file).
  static AudioPlaybackEnv resolveEnv(const XdgDirectories& directories, const KeyStoreMaker& makeKeyStore);

  // The segment `segmentId` as a prepared file. Throws PlaybackError for the five reasons above,
  // the vault's errors unchanged and the reader's errors unchanged; no temporary copy survives a
  // failure.
  static LoadedAudio load(const AudioPlaybackEnv& env, int64_t segmentId);

  // The live segments with a file whose span holds `at`, both ends included, oldest first.
  static std::vector<SegmentRef> coveringSegments(const AudioPlaybackEnv& env, int64_t at);
  // The first live segment with a file starting strictly after `after`.
  static std::optional<SegmentRef> nextSegment(const AudioPlaybackEnv& env, int64_t after);
};

}  // namespace orlume::app
