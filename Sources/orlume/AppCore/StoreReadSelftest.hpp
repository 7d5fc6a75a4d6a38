// The reading half of the two-process store test: while another process creates a database
// and commits moments into it, open the same file read-only, wait until its schema reads,
// prove that the connection refuses writes, and watch the moment count grow to a minimum before
// a deadline. Runs on the calling thread; its clock, sleep and opening are injected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::app {

class StoreReadSelftest {
 public:
  struct Services {
    std::function<int64_t()> wallclockNow;                    // nanoseconds since 1970
    std::function<void(int64_t milliseconds)> sleep;           // blocks the calling thread
    // Opens the file read-only without a key; throws when it cannot (yet).
    std::function<std::shared_ptr<DatabaseReader>(const std::filesystem::path&)> openReader;
  };

  static constexpr int64_t pollMilliseconds = 50;

  StoreReadSelftest(std::filesystem::path url, int64_t expectMin, double timeoutSeconds, Services services);

  // Prints progress on `out` and failures on `err`; returns 0 on PASS, 1 on a failure it
  // detects. A database error other than the expected refusal of the write probe, and a count
  // that fails once the schema was readable, propagate.
  int run(std::ostream& out, std::ostream& err);

  // "SELECT COUNT(*) FROM moment": every moment, tombstoned ones included.
  static int64_t countMoments(DatabaseReader& reader);

 private:
  bool beforeDeadline() const;

  std::filesystem::path url_;
  int64_t expectMin_;
  int64_t deadline_;
  Services services_;
};

}  // namespace orlume::app
