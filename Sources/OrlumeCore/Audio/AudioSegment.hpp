// One recorded audio segment: a row of table "audio_segment", keyed by the segment's capture-
// start wall-clock nanoseconds (the digits in its file name; never assigned by the database).
// A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct AudioSegment {
  static constexpr const char* databaseTableName = "audio_segment";

  int64_t id = 0;
  std::string source;  // an AudioSourceKind word
  int64_t capturedMonotonic = 0;
  int64_t capturedWallclock = 0;  // equal to id
  int64_t tzOffset = 0;
  int64_t bootSession = 0;
  std::optional<int64_t> endedWallclock;  // when the segment was finalised
  std::optional<int64_t> durationMs;      // capture start to finalisation
  std::optional<int64_t> sampleRate;
  std::optional<int64_t> channels;
  std::optional<std::string> filePath;  // "audio/<file name>", relative to the database's folder
  bool transcribed = false;
  bool diarized = false;
  std::optional<int64_t> deletedAt;

  AudioSegment() = default;
  // A fresh, unfinished row: ended, duration and deletion absent, not transcribed or diarized.
  AudioSegment(const CaptureInstant& at, AudioSourceKind source, std::optional<std::string> filePath,
               std::optional<int64_t> sampleRate, std::optional<int64_t> channels);

  // Reads the current row by column name; the columns that may not be absent must not be NULL.
  static AudioSegment fromRow(const Statement& row);
  static std::optional<AudioSegment> fetchOne(DatabaseConnection& db, int64_t id);
  static std::vector<AudioSegment> fetchAll(DatabaseConnection& db);

  // A plain insert of every column: an existing id aborts with the engine's constraint error
  // and leaves that row unchanged.
  void insert(DatabaseConnection& db) const;

  bool operator==(const AudioSegment&) const = default;
};

}  // namespace orlume
