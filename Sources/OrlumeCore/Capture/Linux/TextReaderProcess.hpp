// One text-reader process (the program "orlume-ocr" beside ours) and the socket to it: started
// with its model loaded, it reads one page at a time, and a reading is bounded by the processor
// time the reader spends on it, never by the wall clock: a busy machine makes a reading slower,
// not shorter. A reading past its bound, or ended by kill() from another thread, ends the process
// at once; nothing of it goes on running. One owner reads with it; kill() may come from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"

namespace orlume {

class TextReaderProcess {
 public:
  class Error : public std::runtime_error {
   public:
    enum class Code { cannotStart, modelUnavailable };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  // How a reading ended.
  struct Reading {
    enum class End { read, overBound, killed, ended };
    End end = End::read;
    recognitionwire::Page page;  // when read
    std::chrono::nanoseconds work{0};  // the reader's processor time for it
    std::string why;  // when ended: how the process went (a signal, an exit status, a damaged answer)
  };

  // The reader program beside the running one.
  static std::filesystem::path besideThisProgram();

  // Starts `program` with the model of `language` from `dataPath` (absent: the system's folder)
  // and waits for it to say the model loaded, which `kill()` also ends. Throws Error.
  TextReaderProcess(const std::filesystem::path& program, const std::string& language,
                    const std::optional<std::filesystem::path>& dataPath);
  // Ends the process if it still runs, and reaps it.
  ~TextReaderProcess();
  TextReaderProcess(const TextReaderProcess&) = delete;
  TextReaderProcess& operator=(const TextReaderProcess&) = delete;

  // Hands the page over and waits for the answer while the reader's processor time for it stays
  // within `workBound`. Past it the process is ended (overBound); kill() from another thread ends
  // it (killed); a process that ends otherwise, or answers what cannot be read, gives `ended`.
  // After any end but `read` the process is gone and this object serves no further reading.
  Reading read(const recognitionwire::Request& request, std::chrono::nanoseconds workBound);

  // Ends the process at once; a reading in progress returns `killed`. Safe from any thread, once
  // or many times.
  void kill();

  // Whether it can read: started, and not ended.
  bool usable() const { return !gone_.load(); }

  pid_t pid() const noexcept { return pid_; }

 private:
  std::chrono::nanoseconds processorTime() const;
  void reap();
  std::string howItEnded();

  pid_t pid_ = -1;
  int socket_ = -1;
  std::atomic<bool> killed_{false};
  std::atomic<bool> gone_{false};
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace orlume
