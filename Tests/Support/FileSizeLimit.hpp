// Lowers the largest file this process may write while it lives, so that a write past `bytes`
// stops partway or fails outright (EFBIG), as one into a full folder does. SIGXFSZ is ignored
// meanwhile; both are put back when it goes. Process-wide: keep it to the few lines that must
// fail.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace orlume::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace orlume::testing
