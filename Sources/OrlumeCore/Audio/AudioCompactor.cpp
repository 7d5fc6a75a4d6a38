#include "OrlumeCore/Audio/AudioCompactor.hpp"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <span>
#include <system_error>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "OrlumeCore/Crypto/MediaCrypto.hpp"

namespace orlume::AudioCompactor {

namespace fs = std::filesystem;

CompactError CompactError::readFailed(const std::string& text) {
  return CompactError(Code::readFailed, "the audio cannot be read: " + text);
}

CompactError CompactError::writeFailed(const std::string& text) {
  return CompactError(Code::writeFailed, "the compacted audio cannot be written: " + text);
}

CompactError CompactError::noAudioTrack() { return CompactError(Code::noAudioTrack, "the file holds no audio track"); }

namespace {

// Runs the clean-up once, whichever way the scope ends.
struct Cleanup {
  std::function<void()> action;
  ~Cleanup() {
    if (action) action();
  }
};

}  // namespace

Result compact(const std::string& relativePath, const fs::path& baseDirectory, const MediaVault* vault,
               double sampleRate, int64_t bitRate) {
  const fs::path stored = baseDirectory / relativePath;
  Result result;
  result.oldStoredURL = stored;
  result.oldBytes = fileBytes(stored);

  // A sealed stored file is opened a slice at a time as the encoder reads it: no plaintext copy
  // of it is written anywhere (a valve's pair of raw segments is over a hundred megabytes).
  std::optional<MediaCrypto::OpenedFile> opened;
  if (vault) {
    const fs::path sealed = MediaVault::sealedPathOf(stored);
    std::error_code missing;
    if (fs::exists(sealed, missing)) opened.emplace(sealed, vault->key());
  }
  const fs::path plaintextSource = vault ? MediaVault::plaintextPathOf(stored) : stored;
  const auto encode = [&](const fs::path& destination) {
    if (!opened) return transcodeToAAC(plaintextSource, destination, sampleRate, bitRate);
    try {
      FFmpegAudio::transcodeToAAC([&](std::span<uint8_t> into) { return opened->read(into); }, stored, destination,
                                  sampleRate, bitRate);
    } catch (const MediaCryptoError&) {
      throw;
    } catch (...) {
      // Altered bytes may not decode, or decode to samples no encoder takes: the tag tells
      // whether the recording itself is at fault.
      opened->finish();
      throw;
    }
    // What was encoded came from authenticated bytes only once the tag is checked.
    opened->finish();
  };

  const std::string plainName = AudioSegmentFileName::compacted(stored.filename().string());
  const fs::path plainFile = stored.parent_path() / plainName;
  if (plainFile == stored) throw CompactError::writeFailed("the file is already compacted");

  fs::path finalFile = plainFile;
  if (vault) {
    // The plaintext is encoded in the vault's private folder, where nothing else reads, and only
    // its sealed form is written into the audio folder: a stop at any point leaves no plaintext
    // recording beside the sealed ones.
    const fs::path scratch = vault->createTemporaryFile(".m4a");
    const Cleanup removeScratch{[scratch] {
      std::error_code ignored;
      fs::remove(scratch, ignored);
    }};
    encode(scratch);
    finalFile = fs::path(plainFile.string() + MediaVault::encryptedSuffix);
    vault->sealAs(scratch, finalFile);
  } else {
    encode(plainFile);
  }

  const size_t slash = relativePath.rfind('/');
  const std::string finalName = finalFile.filename().string();
  result.newRelativePath =
      slash == std::string::npos ? finalName : relativePath.substr(0, slash) + "/" + finalName;
  result.newBytes = fileBytes(finalFile);
  return result;
}

void transcodeToAAC(const fs::path& src, const fs::path& dst, double sampleRate, int64_t bitRate) {
  FFmpegAudio::transcodeToAAC(src, dst, sampleRate, bitRate);
}

int64_t fileBytes(const fs::path& file) noexcept {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace orlume::AudioCompactor
