#include "OrlumeCore/Capture/Linux/ProcessNames.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orlume {

namespace fs = std::filesystem;

namespace {

// The last part of a path as a program names itself; nothing for a blank one.
std::string baseName(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  return path;
}

void add(std::vector<std::string>& names, std::string name) {
  if (name.empty() || name.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

std::vector<std::string> processNames(const fs::path& procRoot, int64_t pid) {
  std::vector<std::string> names;
  if (pid <= 0) return names;
  const fs::path process = procRoot / std::to_string(pid);

  std::ifstream comm(process / "comm");
  std::string command;
  if (comm && std::getline(comm, command)) add(names, command);

  // An executable replaced since it started reads "… (deleted)": the name is still the one it
  // was started from.
  std::error_code error;
  std::string executable = fs::read_symlink(process / "exe", error).string();
  if (!error) {
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted)) executable.resize(executable.size() - deleted.size());
    add(names, baseName(executable));
  }

  // The arguments are NUL-separated; the first is what the process was started as.
  std::ifstream cmdline(process / "cmdline", std::ios::binary);
  std::string first;
  if (cmdline && std::getline(cmdline, first, '\0')) add(names, baseName(first));
  return names;
}

}  // namespace orlume
