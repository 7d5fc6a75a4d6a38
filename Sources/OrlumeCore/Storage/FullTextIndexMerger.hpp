// Keeps the full-text indexes merged. Every write adds a small segment to its index and the
// index's own automerge leaves a few of them on each level; a query reads every segment for each
// of its terms, so an index merged into one segment answers, above all a frequent word, faster.
// Merging a large index whole ('optimize') rewrites all of it in a single transaction and would
// hold the write lock for seconds; here the merge goes in bounded steps, each one short write
// transaction of its own that writes about `pagesPerStep` pages. Merging changes no result:
// the same rows, scores and snippets come out. Any thread (the writes go through the pool).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class FullTextIndexMerger {
 public:
  // About 1 MB of 4 KiB pages: a step's transaction stays in the tens of milliseconds.
  static constexpr int defaultPagesPerStep = 256;

  explicit FullTextIndexMerger(std::shared_ptr<DatabaseWriter> pool, int pagesPerStep = defaultPagesPerStep);

  // The indexes it merges, in the order it takes them.
  static const std::vector<std::string_view>& indexes();

  struct Pass {
    int64_t steps = 0;    // steps that merged something
    bool merged = false;  // every index was found in one segment
  };

  // Merges index after index until each is one segment, for at most `maxSteps` steps that merge
  // something (a step that finds nothing left to merge does not count), or until `stop`.
  // Throws DatabaseError.
  Pass run(int64_t maxSteps, std::stop_token stop = {}) const;

 private:
  // One step on one index; true when it merged something.
  bool step(std::string_view index) const;

  std::shared_ptr<DatabaseWriter> pool_;
  int pagesPerStep_;
};

}  // namespace orlume
