// Marks transcript lines that merely repeat the other audio channel: when the microphone hears
// what the computer plays, both channels yield the same words a moment apart. A sweep sets
// echo_of of the repeating row to the id of the other-channel row it repeats; nothing is
// deleted, and readers that want each spoken line once filter on "echo_of IS NULL".
// Stateless; sweeps may run from any thread (the update never overwrites another flagger).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::EchoSuppressor {

// How far back the echoed line may lie before its echo (a line exactly this far back counts).
inline constexpr int64_t maxLagNanos = 8'000'000'000;
// The shortest normalised text (in characters) that can be flagged.
inline constexpr int64_t minNormalizedChars = 10;

// Lines not yet checked that one sweep takes up, oldest capture first.
inline constexpr int64_t sweepBatch = 5000;

struct Result {
  int64_t scanned = 0;  // lines checked by this sweep
  int64_t flagged = 0;  // echo pairs found (an update that found echo_of already set counts too)
  bool operator==(const Result&) const = default;
};

// Lower-cased, only letters, marks and digits kept (spaces dropped too): "Hello, World!" and
// "hello world" both give "helloworld".
std::string normalizeForEcho(std::string_view text);

// Checks up to `batch` lines that no sweep has checked yet (echo_checked = 0), whenever they
// were written, against the live lines captured within 8 s of them, all in one read. An
// unflagged line of at least ten normalised characters repeats the other-channel line it
// matches (an equal earlier line within 8 s back, or a longer line holding it within 8 s back
// or 2 s ahead); a pair counts when at least one of its two lines is being checked, so a line
// whose original is written only later is still flagged then. Sets echo_of on every pair and
// marks the checked lines, in one write transaction. Rows already flagged are neither flagged
// again nor used. Throws the database's errors; a failed sweep flags and marks nothing.
Result sweep(DatabaseWriter& dbPool, int64_t batch = sweepBatch);

}  // namespace orlume::EchoSuppressor
