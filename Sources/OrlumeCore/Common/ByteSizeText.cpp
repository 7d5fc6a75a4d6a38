#include "OrlumeCore/Common/ByteSizeText.hpp"

namespace orlume {

std::string byteSizeText(int64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1'000) return std::to_string(bytes) + " bytes";
  // Past 999.5 kB the rounded kilobytes would read "1000 kB".
  if (bytes < 999'500) return std::to_string((bytes + 500) / 1'000) + " kB";
  if (bytes < 9'950'000) {
    const int64_t tenths = (bytes + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  return std::to_string(bytes / 1'000'000 + (bytes % 1'000'000 >= 500'000 ? 1 : 0)) + " MB";
}

}  // namespace orlume
