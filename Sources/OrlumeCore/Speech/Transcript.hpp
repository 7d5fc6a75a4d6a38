// One utterance heard in one audio segment: a row of table "transcript". Its id is the
// wall-clock nanosecond at which the utterance began (the segment's start plus the utterance
// offset), in the id space of the other capture rows. The row's echo_of and enriched_at columns
// belong to echo suppression and entity enrichment: this record neither reads nor writes them.
// A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Speech/TranscriptUtterance.hpp"
#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct Transcript {
  static constexpr const char* databaseTableName = "transcript";

  int64_t id = 0;  // equal to capturedWallclock
  int64_t audioSegmentId = 0;
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;
  int64_t tzOffset = 0;
  int64_t bootSession = 0;
  std::string text;
  std::string source;  // an AudioSourceKind word, copied from the segment
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
  std::optional<double> confidence;
  std::optional<std::string> engine;
  std::optional<std::string> speaker;
  std::optional<double> speakerConfidence;
  std::optional<int64_t> speakerId;
  std::optional<int64_t> deletedAt;

  Transcript() = default;
  // The row of `utterance` in `segment`: id, wall clock and monotonic time are the segment's
  // plus the utterance start (milliseconds to nanoseconds); zone, boot session and source come
  // from the segment; text and times from the utterance as they are; no speaker, not deleted.
  Transcript(const TranscriptUtterance& utterance, const AudioSegment& segment, std::string engine);

  // Reads the current row by column name; the columns that may not be absent must not be NULL.
  static Transcript fromRow(const Statement& row);
  static std::optional<Transcript> fetchOne(DatabaseConnection& db, int64_t id);
  // The rows of one segment (deleted ones included), in id order.
  static std::vector<Transcript> fetchForSegment(DatabaseConnection& db, int64_t audioSegmentId);
  // Every row with a speaker label, deleted ones included, by id.
  static std::vector<Transcript> fetchAttributed(DatabaseConnection& db);

  // A plain insert of every column above: an existing id aborts with the engine's constraint
  // error and leaves that row unchanged. echo_of and enriched_at stay NULL.
  void insert(DatabaseConnection& db) const;

  bool operator==(const Transcript&) const = default;
};

}  // namespace orlume
