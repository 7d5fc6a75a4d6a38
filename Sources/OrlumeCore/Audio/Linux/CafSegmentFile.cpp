#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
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
std::pair<size_t, int> writeAt(int fd, const void* bytes, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(bytes) + done, size - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {done, n < 0 ? errno : ENOSPC};
    done += static_cast<size_t>(n);
  }
  return {done, 0};
}

int writeDataLength(int fd, int64_t sampleBytes) {
  const int64_t stored = bigEndian(editCountBytes + sampleBytes);
  return writeAt(fd, &stored, sizeof stored, dataSizeOffset).second;
}

}  // namespace

std::unique_ptr<CafSegmentFile> CafSegmentFile::create(const std::filesystem::path& path, uint32_t sampleRate,
                                                       int channels) {
  if (sampleRate == 0 || channels <= 0) return nullptr;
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

  // Readable by others like every other media file the user's tools write; the folder guards it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (writeAt(fd, header.data(), header.size(), 0).second != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CafSegmentFile>(new CafSegmentFile(fd, channels));
}

CafSegmentFile::~CafSegmentFile() {
  // A torn frame past the recorded length is never read; cutting it off leaves the data chunk
  // the last bytes of the file all the same. Should that fail, readers still stop at the length.
  [[maybe_unused]] const int cut = mayHaveTornTail_ ? ::ftruncate(fd_, dataOffset + dataBytes_) : 0;
  ::close(fd_);
}

std::optional<std::string> CafSegmentFile::append(const float* samples, int64_t frames) {
  if (frames <= 0) return std::nullopt;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  staging_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, samples + i, sizeof word);
    staging_[i] = bigEndian(word);
  }

  const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
  const auto [written, error] = writeAt(fd_, staging_.data(), count * sizeof(float), dataOffset + dataBytes_);
  const auto wholeFrameBytes = static_cast<int64_t>(written / frameBytes * frameBytes);
  if (written % frameBytes != 0) mayHaveTornTail_ = true;
  // The samples first, then their length: a writer killed in between leaves a file that reads
  // up to the previous buffer.
  int lengthError = 0;
  if (wholeFrameBytes > 0) {
    dataBytes_ += wholeFrameBytes;
    lengthError = writeDataLength(fd_, dataBytes_);
  }
  if (error != 0) return std::system_category().message(error);
  if (lengthError != 0) return std::system_category().message(lengthError);
  return std::nullopt;
}

}  // namespace orlume
