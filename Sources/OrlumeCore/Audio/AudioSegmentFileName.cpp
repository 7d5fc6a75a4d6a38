#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"

namespace orlume {

std::string_view AudioSegmentFileName::prefix(AudioSourceKind kind) {
  return kind == AudioSourceKind::microphone ? "mic" : "system";
}

std::string AudioSegmentFileName::recording(AudioSourceKind kind, int64_t wallclockNanos) {
  std::string name(prefix(kind));
  name += '-';
  name += std::to_string(wallclockNanos);
  name += recordingExtension;
  return name;
}

std::string AudioSegmentFileName::sealed(std::string_view name) {
  std::string result(name);
  result += sealedSuffix;
  return result;
}

std::string AudioSegmentFileName::compacted(std::string_view storedName) {
  std::string_view stem = storedName;
  if (stem.ends_with(sealedSuffix)) stem.remove_suffix(sealedSuffix.size());
  if (const size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  std::string result(stem);
  result += compactedExtension;
  return result;
}

std::string AudioSegmentFileName::storedPath(std::string_view relativeDirectory, std::string_view name) {
  std::string path(relativeDirectory);
  path += '/';
  path += name;
  return path;
}

}  // namespace orlume
