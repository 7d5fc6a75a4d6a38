#include "OrlumeCore/OSLifecycle/ModelPresence.hpp"

#include <system_error>

namespace orlume {

ModelPresence::Exists ModelPresence::fileSystem() {
  return [](const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
}

bool ModelPresence::allPresent(const std::vector<std::string>& relativePaths,
                               const std::filesystem::path& folder, const Exists& exists) {
  if (relativePaths.empty()) return false;
  for (const std::string& relative : relativePaths) {
    const size_t start = relative.find_first_not_of('/');
    const std::string component = start == std::string::npos ? std::string() : relative.substr(start);
    if (!exists(folder / component)) return false;
  }
  return true;
}

}  // namespace orlume
