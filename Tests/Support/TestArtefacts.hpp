#pragma once

#include <filesystem>
#include <string_view>

#include "Support/ChildProcess.hpp"

namespace orlume::testing {

// Where a test keeps what it wants a person to look at afterwards (screenshots, mostly):
// "artefacts/<name>" in the build folder, beside bin/, never the folder the test ran from.
inline std::filesystem::path artefactFolder(std::string_view name) {
  const std::filesystem::path folder =
      std::filesystem::path(ChildProcess::currentExecutable()).parent_path().parent_path() / "artefacts" / name;
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace orlume::testing
