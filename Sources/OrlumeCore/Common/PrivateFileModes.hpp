// Everything this program stores is the user's private memory: folders it makes are 0700 and
// files 0600, whoever makes them (our code, SQLite, ffmpeg, a library). Stateless; the mask is
// process-wide, so it is set once at start, before any thread exists.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orlume {

class PrivateFileModes {
 public:
  PrivateFileModes() = delete;

  static constexpr mode_t folderMode = 0700;
  static constexpr mode_t fileMode = 0600;

  // Sets the process's file-creation mask to 077, so that nothing created afterwards is open to
  // other users. Never fails.
  static void restrictNewFiles() noexcept;

  // Takes the group's and others' access away from an existing folder of ours (made by an
  // earlier version, or under a looser mask), leaving its owner's bits. Returns the line that
  // says what changed, or nothing when the folder is missing, not ours or already private; a
  // failure to change it is a line too. Never throws.
  static std::optional<std::string> tightenFolder(const std::filesystem::path& folder) noexcept;

  // The permission bits of `mode` as four octal digits ("0755").
  static std::string octal(mode_t mode);
};

}  // namespace orlume
