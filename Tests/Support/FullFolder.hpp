// Makes a folder full for as long as it lives: a small file system of its own mounted on it (so
// root only), owned by the owner of the folder above it, and filled but for a few hundred bytes.
// Unmounted however the test ends, lazily, since a program under test may keep files open on it.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orlume::testing {

class FullFolder {
 public:
  explicit FullFolder(const std::filesystem::path& folder) : folder_(folder) {
    struct stat owner {};
    if (::stat(folder.parent_path().c_str(), &owner) != 0) fail("cannot read the owner of " + folder.parent_path().string());
    std::filesystem::create_directories(folder);
    const std::string options =
        "size=8k,mode=0700,uid=" + std::to_string(owner.st_uid) + ",gid=" + std::to_string(owner.st_gid);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) fail("cannot mount on " + folder.string());
    mounted_ = true;
    {
      std::ofstream filler(folder / "filler");
      const std::string block(1024, 'x');
      for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }
    if (::chown((folder / "filler").c_str(), owner.st_uid, owner.st_gid) != 0) fail("cannot hand the filler over");
  }
  ~FullFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

 private:
  [[noreturn]] void fail(const std::string& what) {
    const std::string why = what + ": " + std::strerror(errno);
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    throw std::runtime_error(why);
  }

  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace orlume::testing
