// Whole-file reads and all-or-nothing writes for files that one process writes and another
// reads: a writer's file appears complete under its final name or not at all. Stateless;
// callable from any thread (two writers of one destination: the last rename wins).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace orlume {

class AtomicFile {
 public:
  AtomicFile() = delete;

  // The whole content. Throws std::filesystem::filesystem_error naming the path.
  static std::vector<uint8_t> read(const std::filesystem::path& path);

  // Writes `bytes` to a new temporary file beside `destination` (created with `mode`), syncs
  // it and renames it over `destination`. On any failure the temporary file is removed, the
  // destination is as before, and std::filesystem::filesystem_error is thrown.
  static void write(const std::filesystem::path& destination, std::span<const uint8_t> bytes,
                    mode_t mode = 0600);

  // Receives a file's content a piece at a time.
  using Sink = std::function<void(std::span<const uint8_t>)>;

  // The same, for content made a piece at a time: `produce` hands each piece to the sink it is
  // given, which writes it to the temporary file (throwing std::filesystem::filesystem_error
  // when it cannot). Whatever `produce` throws leaves the destination as before and passes on.
  static void writeStreamed(const std::filesystem::path& destination, const std::function<void(const Sink&)>& produce,
                            mode_t mode = 0600);

  // The same for text (unit files, the readiness file). Only the user's own programs read them,
  // so they are the user's alone as well.
  static void writeText(const std::filesystem::path& destination, std::string_view text, mode_t mode = 0600) {
    write(destination, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
  }

  // Writes all of `bytes` to an open descriptor; false (errno set) on failure.
  static bool writeAll(int fd, std::span<const uint8_t> bytes) noexcept;
};

}  // namespace orlume
