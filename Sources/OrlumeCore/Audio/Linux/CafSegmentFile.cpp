#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

namespace orlume {

namespace {

constexpr int64_t dataSizeOffset = 56;  // the "data" chunk's 64-bit size field
constexpr int64_t editCountBytes = 4;   // the data chunk starts with it, before the samples
constexpr uint32_t floatFormatFlag = 1;  // floats; the little-endian flag stays clear

template <typename T>
T bigEndian(T value) {
  if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
  } else {
    return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(value)));
  }
}

template <typename T>
void put(std::array<unsigned char, CafSegmentFile::dataOffset>& header, size_t& at, T value) {
  const T stored = bigEndian(value);
  std::memcpy(header.data() + at, &stored, sizeof stored);
  at += sizeof stored;
}

void putTag(std::array<unsigned char, CafSegmentFile::dataOffset>& header, size_t& at, const char (&tag)[5]) {
  std::memcpy(header.data() + at, tag, 4);
  at += 4;
}

// Writes all of `bytes` at `offset`; the count written before a failure, and the failure.
std::pair<size_t, int> writeAllAt(int fd, const void* bytes, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(bytes) + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {done, n < 0 ? errno : ENOSPC};
    done += static_cast<size_t>(n);
  }
  return {done, 0};
}

}  // namespace

std::unique_ptr<CafSegmentFile> CafSegmentFile::create(const std::filesystem::path& path, uint32_t sampleRate,
                                                       int channels, FramesPerWrite framesPerWrite) {
  if (sampleRate == 0 || channels <= 0) return nullptr;
  // Readable by others like every other media file the user's tools write; the folder guards it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return open(fd, nullptr, sampleRate, channels, framesPerWrite);
}

std::unique_ptr<CafSegmentFile> CafSegmentFile::createSealed(const std::filesystem::path& path, uint32_t sampleRate,
                                                             int channels, const SymmetricKey& key,
                                                             FramesPerWrite framesPerWrite) {
  if (sampleRate == 0 || channels <= 0) return nullptr;
  std::unique_ptr<SealingMediaFile> sealing;
  try {
    sealing = SealingMediaFile::create(std::filesystem::path(path.string() + ".enc"), key);
  } catch (...) {
    return nullptr;
  }
  return open(-1, std::move(sealing), sampleRate, channels, framesPerWrite);
}

std::unique_ptr<CafSegmentFile> CafSegmentFile::open(int fd, std::unique_ptr<SealingMediaFile> sealing,
                                                     uint32_t sampleRate, int channels,
                                                     FramesPerWrite framesPerWrite) {
  std::array<unsigned char, dataOffset> header{};
  size_t at = 0;
  putTag(header, at, "caff");
  put<uint16_t>(header, at, 1);  // file version
  put<uint16_t>(header, at, 0);  // file flags
  putTag(header, at, "desc");
  put<int64_t>(header, at, 32);
  put<uint64_t>(header, at, std::bit_cast<uint64_t>(static_cast<double>(sampleRate)));
  putTag(header, at, "lpcm");
  put<uint32_t>(header, at, floatFormatFlag);
  put<uint32_t>(header, at, static_cast<uint32_t>(sizeof(float)) * static_cast<uint32_t>(channels));  // bytes per packet
  put<uint32_t>(header, at, 1);                                       // frames per packet
  put<uint32_t>(header, at, static_cast<uint32_t>(channels));
  put<uint32_t>(header, at, 32);                                      // bits per channel
  putTag(header, at, "data");
  put<int64_t>(header, at, editCountBytes);  // no samples yet
  put<uint32_t>(header, at, 0);  // edit count

  const int64_t gathered = std::max<int64_t>(framesPerWrite.value_or(sampleRate), 1);
  std::unique_ptr<CafSegmentFile> file(new CafSegmentFile(fd, std::move(sealing), channels, gathered));
  // An unwritable header leaves nothing worth keeping; a sealed one stays a working file, which
  // the boot reconciler seals like any other left behind.
  if (file->writeAt(header.data(), header.size(), 0).second != 0) return nullptr;
  return file;
}

CafSegmentFile::~CafSegmentFile() {
  flush();  // a failed write leaves the whole frames it wrote, as for any append
  if (sealing_) {
    // The tag covers the recorded length: a torn frame past it is cut off.
    try {
      sealing_->finish(dataOffset + dataBytes_);
    } catch (...) {
      // Left as a working file; the boot reconciler seals it.
    }
    return;
  }
  // A torn frame past the recorded length is never read; cutting it off leaves the data chunk
  // the last bytes of the file all the same. Should that fail, readers still stop at the length.
  [[maybe_unused]] const int cut = mayHaveTornTail_ ? ::ftruncate(fd_, dataOffset + dataBytes_) : 0;
  ::close(fd_);
}

void CafSegmentFile::finishInterrupted(const std::filesystem::path& sealedPath, const SymmetricKey& key) {
  const std::unique_ptr<SealingMediaFile> sealing = SealingMediaFile::reopen(sealedPath, key);
  const int64_t available = sealing->plaintextSize();
  // The counter stream authenticates nothing: a recording under another key (or no recording)
  // shows itself by its first bytes, and is not sealed as garbage.
  char magic[4] = {};
  const size_t magicBytes = sealing->readAt(std::span<uint8_t>(reinterpret_cast<uint8_t*>(magic), sizeof magic), 0);
  if (std::memcmp(magic, "caff", magicBytes) != 0) {
    throw std::filesystem::filesystem_error("not a recording under this key",
                                            SealingMediaFile::workingPath(sealedPath),
                                            std::make_error_code(std::errc::invalid_argument));
  }
  int64_t keep = std::min<int64_t>(available, dataOffset);
  unsigned char field[8];
  if (available >= dataOffset && sealing->readAt(std::span<uint8_t>(field, sizeof field), dataSizeOffset) == sizeof field) {
    int64_t stored = 0;
    std::memcpy(&stored, field, sizeof stored);
    const int64_t sampleBytes = bigEndian(stored) - editCountBytes;
    // The length is written after its samples, so it never counts more than the file holds.
    keep = dataOffset + std::clamp<int64_t>(sampleBytes, 0, available - dataOffset);
  }
  sealing->finish(keep);
}

std::pair<size_t, int> CafSegmentFile::writeAt(const void* bytes, size_t size, int64_t offset) {
  if (sealing_) {
    try {
      return sealing_->writeAt(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), offset);
    } catch (...) {
      return {0, EIO};
    }
  }
  return writeAllAt(fd_, bytes, size, offset);
}

std::optional<std::string> CafSegmentFile::append(const float* samples, int64_t frames) {
  if (frames <= 0) return std::nullopt;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  const size_t at = staging_.size();
  // Room for a whole write at once, so that gathering a second does not grow it buffer by buffer.
  if (staging_.capacity() < at + count) {
    staging_.reserve(std::max(at + count, static_cast<size_t>(framesPerWrite_) * static_cast<size_t>(channels_)));
  }
  staging_.resize(at + count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, samples + i, sizeof word);
    staging_[at + i] = bigEndian(word);
  }
  if (static_cast<int64_t>(staging_.size()) < framesPerWrite_ * channels_) return std::nullopt;
  return flush();
}

std::optional<std::string> CafSegmentFile::flush() {
  if (staging_.empty()) return std::nullopt;
  const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
  const auto [written, error] = writeAt(staging_.data(), staging_.size() * sizeof(float), dataOffset + dataBytes_);
  staging_.clear();
  const auto wholeFrameBytes = static_cast<int64_t>(written / frameBytes * frameBytes);
  if (written % frameBytes != 0) mayHaveTornTail_ = true;
  // The samples first, then their length: a writer killed in between leaves a file that reads
  // up to the previous write.
  int lengthError = 0;
  if (wholeFrameBytes > 0) {
    dataBytes_ += wholeFrameBytes;
    const int64_t stored = bigEndian(editCountBytes + dataBytes_);
    lengthError = writeAt(&stored, sizeof stored, dataSizeOffset).second;
  }
  if (error != 0) return std::system_category().message(error);
  if (lengthError != 0) return std::system_category().message(lengthError);
  return std::nullopt;
}

}  // namespace orlume
