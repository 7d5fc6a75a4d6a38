#include "OrlumeCore/Common/FolderListing.hpp"

namespace orlume {

std::optional<std::vector<std::string>> entryNamesIn(const std::filesystem::path& folder) noexcept {
  try {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename().string());
    return names;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orlume
