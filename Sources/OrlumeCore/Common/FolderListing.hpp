// The names in one folder, for the repairs that walk the media folders at boot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orlume {

// The file names of the folder's entries, in no particular order; nothing when the folder
// cannot be read (a missing folder included). Never throws.
std::optional<std::vector<std::string>> entryNamesIn(const std::filesystem::path& folder) noexcept;

}  // namespace orlume
