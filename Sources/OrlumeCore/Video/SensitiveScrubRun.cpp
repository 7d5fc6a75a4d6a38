#include "OrlumeCore/Video/SensitiveScrubRun.hpp"

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace orlume {

SensitiveScrubRun::Result SensitiveScrubRun::perform(const SensitiveScrubber& scrubber, const Options& options,
                                                     OCREngine& ocr, const Print& print) {
  using AffectedRow = SensitiveScrubber::AffectedRow;
  using AffectedChunk = SensitiveScrubber::AffectedChunk;

  const std::vector<AffectedRow> textRows = scrubber.scanText();
  // Read before this run writes its own events.
  const std::vector<AffectedRow> pendingRows = scrubber.pendingFromEvents();
  std::vector<AffectedRow> lookups = textRows;
  lookups.insert(lookups.end(), pendingRows.begin(), pendingRows.end());
  const std::vector<AffectedChunk> found = scrubber.affectedChunks(lookups);

  std::vector<AffectedChunk> chunks;
  std::vector<AffectedChunk> openChunks;
  for (const AffectedChunk& chunk : found) (chunk.isOpen() ? openChunks : chunks).push_back(chunk);

  Result result;
  result.textRows = static_cast<int64_t>(textRows.size());
  std::set<int64_t> momentIds;
  for (const AffectedRow& row : textRows) momentIds.insert(row.momentId);
  result.moments = static_cast<int64_t>(momentIds.size());
  result.chunksToRewrite = static_cast<int64_t>(chunks.size());
  result.chunksLeftOpen = static_cast<int64_t>(openChunks.size());
  for (const AffectedChunk& chunk : openChunks) result.momentsLeftOpen += static_cast<int64_t>(chunk.momentNanos.size());

  if (textRows.empty() && found.empty()) {
    print("scrub-sensitive: no PAN-bearing rows, no pending chunks \u2014 nothing to do");
    result.nothingToDo = true;
    return result;
  }

  print("scrub-sensitive" + std::string(options.dryRun ? " [dry-run, nothing rewritten]" : "") + ": " +
        std::to_string(result.textRows) + " text row(s) across " + std::to_string(result.moments) + " moment(s), " +
        std::to_string(result.chunksToRewrite) + " video chunk(s) to re-encode");
  for (const AffectedRow& row : textRows) {
    print("  moment " + std::to_string(row.momentId) + ": " + std::to_string(row.panCount) + " PAN match(es)");
  }
  // The daemon is still writing these; their moments' events bring them back next time.
  for (const AffectedChunk& chunk : openChunks) {
    print("  chunk " + std::to_string(chunk.chunk.id) + " still being recorded \u2014 " +
          std::to_string(chunk.momentNanos.size()) + " moment(s) left for the next run");
  }
  if (options.dryRun) return result;

  scrubber.applyTextRedactions(textRows);
  if (!textRows.empty()) {
    print("scrub-sensitive: " + std::to_string(result.textRows) + " text row(s) redacted (FTS synced)");
  }

  for (const AffectedChunk& chunk : chunks) {
    try {
      switch (scrubber.scrubChunk(chunk, options.baseDirectory, options.vault, ocr)) {
        case SensitiveScrubber::ChunkOutcome::rewritten: ++result.chunksRewritten; break;
        case SensitiveScrubber::ChunkOutcome::fileMissing: ++result.chunksMissing; break;
        case SensitiveScrubber::ChunkOutcome::leftOpen: ++result.chunksLeftOpen; break;
      }
    } catch (const std::exception& error) {
      print("  \u26a0\ufe0f chunk " + std::to_string(chunk.chunk.id) + " re-encode FAILED: " + error.what() +
            " \u2014 original retained, rerun after fixing");
      ++result.chunksFailed;
    }
  }

  if (result.chunksFailed > 0) {
    print("scrub-sensitive: \u26a0\ufe0f " + std::to_string(result.chunksFailed) +
          " chunk(s) NOT scrubbed \u2014 the card pixels are still in those files");
  } else {
    print("scrub-sensitive: done \u2014 verify with `orlumed search \"<last4>\"` (expect masked hits only)");
  }
  return result;
}

}  // namespace orlume
