#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

#include <sndfile.h>

namespace orlume {

std::unique_ptr<CafSegmentFile> CafSegmentFile::create(const std::filesystem::path& path, uint32_t sampleRate,
                                                       int channels) {
  SF_INFO format{};
  format.samplerate = static_cast<int>(sampleRate);
  format.channels = channels;
  format.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
  if (file == nullptr) return nullptr;
  // The recorder may die at any moment (killed, power lost): keep the header's length true.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::unique_ptr<CafSegmentFile>(new CafSegmentFile(file));
}

CafSegmentFile::~CafSegmentFile() { sf_close(file_); }

std::optional<std::string> CafSegmentFile::append(const float* samples, int64_t frames) {
  if (frames <= 0) return std::nullopt;
  const sf_count_t written = sf_writef_float(file_, samples, frames);
  if (written == frames) return std::nullopt;
  const char* text = sf_strerror(file_);
  return std::string(text != nullptr && *text != '\0' ? text : "short write");
}

}  // namespace orlume
