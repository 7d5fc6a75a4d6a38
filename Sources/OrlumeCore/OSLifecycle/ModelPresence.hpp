// The one check that a model's files are all in place. Stateless; any thread may call it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orlume {

class ModelPresence {
 public:
  // Whether anything (a file or a folder) exists at a path. Must not throw.
  using Exists = std::function<bool(const std::filesystem::path&)>;

  // The file system's own answer; an error counts as absent.
  static Exists fileSystem();

  // True when every relative path names something under `folder`. An empty list is false.
  // Stops at the first missing path. A leading "/" in a relative path is dropped, so every path
  // stays under the folder.
  static bool allPresent(const std::vector<std::string>& relativePaths,
                         const std::filesystem::path& folder, const Exists& exists = fileSystem());

  ModelPresence() = delete;
};

}  // namespace orlume
