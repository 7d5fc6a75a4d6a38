// The text-reader process: the daemon and the app start one per reading in progress and hand it
// prepared pages over its standard input, one at a time; it answers each with what the recogniser
// found, on its standard output. It loads its model once, at start, and says whether it could.
// A page that costs more than its bound gets it killed, and a new one is started for the next.
//
//   orlume-ocr <language> [<model folder>]
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"
#include "OrlumeCore/Capture/Linux/TesseractPage.hpp"

namespace {

namespace wire = orlume::recognitionwire;

// Reads exactly `n` bytes; false at the end of input (the daemon let go of this reader).
bool readExactly(int fd, uint8_t* out, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<size_t>(put);
  }
  return true;
}

std::optional<std::vector<uint8_t>> nextFrame(int fd) {
  std::vector<uint8_t> frame(wire::headerBytes);
  if (!readExactly(fd, frame.data(), frame.size())) return std::nullopt;
  const std::optional<size_t> length = wire::frameLength(frame);
  frame.resize(*length);
  if (!readExactly(fd, frame.data() + wire::headerBytes, *length - wire::headerBytes)) return std::nullopt;
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the program that started it, even in the middle of a page.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 1;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: orlume-ocr <language> [<model folder>]\n");
    return 2;
  }
  std::optional<orlume::TesseractPage> page;
  try {
    page.emplace(argv[1], argc == 3 ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt);
  } catch (const std::exception& error) {
    writeAll(STDOUT_FILENO, wire::encode(wire::Ready{false, error.what()}));
    return 1;
  }
  if (!writeAll(STDOUT_FILENO, wire::encode(wire::Ready{true, {}}))) return 1;
  try {
    while (const std::optional<std::vector<uint8_t>> frame = nextFrame(STDIN_FILENO)) {
      if (!writeAll(STDOUT_FILENO, wire::encode(page->read(wire::decodeRequest(*frame))))) return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orlume-ocr: %s\n", error.what());
    return 1;
  }
  return 0;
}
