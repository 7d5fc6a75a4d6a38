// One whole scrub of stored card data, as the daemon's "scrub-sensitive" command runs it: scan
// the text, carry over the moments of earlier runs, find their chunks, report the plan, then
// (unless dry) redact the text and rewrite the chunks one at a time. Prints the command's lines
// through `print` and gives the counts the command needs for its exit status. Runs on the
// caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Video/SensitiveScrubber.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"

namespace orlume {

struct SensitiveScrubRun {
  using Print = std::function<void(std::string_view)>;

  struct Options {
    bool dryRun = false;
    std::filesystem::path baseDirectory;  // the folder holding the database file
    std::shared_ptr<const MediaVault> vault;  // null for a plaintext store
  };

  struct Result {
    int64_t textRows = 0;          // rows whose text holds a card number
    int64_t moments = 0;           // distinct moments among them
    int64_t chunksToRewrite = 0;   // closed chunks planned
    int64_t chunksRewritten = 0;
    int64_t chunksMissing = 0;     // no stored file: only their text was scrubbed
    int64_t chunksLeftOpen = 0;    // still being written: left for the next run
    int64_t momentsLeftOpen = 0;
    int64_t chunksFailed = 0;
    bool nothingToDo = false;

    // What the command exits with: 1 when a chunk could not be rewritten, else 0.
    int exitStatus() const noexcept { return chunksFailed > 0 ? 1 : 0; }
  };

  // A dry run reads only (the scrubber may sit on a read-only pool) and changes nothing. The
  // failures of scanning, looking chunks up and redacting the text are thrown (the redaction
  // commits nothing then); a chunk's failure is printed and counted, and the run goes on.
  // `ocr` is used only to rewrite chunks.
  static Result perform(const SensitiveScrubber& scrubber, const Options& options, OCREngine& ocr, const Print& print);
};

}  // namespace orlume
