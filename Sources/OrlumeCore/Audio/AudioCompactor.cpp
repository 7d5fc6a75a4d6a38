#include "OrlumeCore/Audio/AudioCompactor.hpp"

#include <sys/stat.h>

#include <functional>
#include <system_error>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"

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

  MediaVault::Readable source{stored, {}};
  if (vault) source = vault->openReadable(stored);
  const Cleanup cleanup{source.cleanup};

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
    transcodeToAAC(source.url, scratch, sampleRate, bitRate);
    finalFile = fs::path(plainFile.string() + MediaVault::encryptedSuffix);
    vault->sealAs(scratch, finalFile);
  } else {
    transcodeToAAC(source.url, plainFile, sampleRate, bitRate);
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
