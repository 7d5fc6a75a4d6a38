// A file descriptor closed when its owner goes out of scope. Not thread-safe; not copyable.
#pragma once

#include <unistd.h>

namespace orlume {

class FileDescriptor {
 public:
  // Takes `fd` (which may be -1, as a failed open returns).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close's own failure (a delayed write error surfaces here).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace orlume
