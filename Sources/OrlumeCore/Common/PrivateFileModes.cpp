#include "OrlumeCore/Common/PrivateFileModes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orlume {

void PrivateFileModes::restrictNewFiles() noexcept { ::umask(077); }

std::string PrivateFileModes::octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::optional<std::string> PrivateFileModes::tightenFolder(const std::filesystem::path& folder) noexcept {
  try {
    struct stat info {};
    // A symbolic link is not followed: its target is not necessarily ours to change.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      return std::nullopt;
    }
    const mode_t before = info.st_mode & 07777;
    if ((before & 077) == 0) return std::nullopt;
    const mode_t after = before & ~static_cast<mode_t>(077);
    if (::chmod(folder.c_str(), after) != 0) {
      return folder.string() + " is open to other users (mode " + octal(before) + ") and could not be closed: " +
             std::strerror(errno);
    }
    return folder.string() + " was open to other users (mode " + octal(before) + "); now " + octal(after) +
           ", so only you can read what is kept there";
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orlume
