// Pure helpers over chunk time ranges: when a chunk has run long enough to roll, and which
// chunk of a display covers an instant. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "OrlumeCore/Video/VideoChunk.hpp"

namespace orlume::VideoChunkIndex {

// True when nowNanos − chunkStartNanos ≥ maxDurationNanos (equality rolls).
bool shouldRoll(int64_t chunkStartNanos, int64_t nowNanos, int64_t maxDurationNanos) noexcept;

// The span of the same display (absent matches only absent) that started at or before t and has
// no end or ended at or after t; among several, the latest start, and on equal starts the first
// in the list. Nothing when none qualifies.
std::optional<VideoChunkSpan> covering(std::span<const VideoChunkSpan> spans, std::optional<int64_t> displayId,
                                       int64_t t);

}  // namespace orlume::VideoChunkIndex
