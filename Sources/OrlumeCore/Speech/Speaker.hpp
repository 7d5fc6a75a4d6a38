// One speaker identity, a row of table "speaker": the owner (id 1, "me", no voiceprint, never
// matched by voice) or a remote voice enrolled by diarization with a unit voiceprint that is
// refined each time the voice is recognised. Ids never change; `name` stays absent until the
// user names the voice. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct Speaker {
  enum class Kind { owner, remote };
  static constexpr const char* databaseTableName = "speaker";

  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::string kind;  // a Kind word; a row with any other word still loads
  std::optional<std::vector<uint8_t>> embedding;  // SpeakerVector byte form
  std::optional<int64_t> embeddingDim;
  int64_t embeddingCount = 0;  // segment voiceprints folded into `embedding`
  int64_t createdWallclock = 0;
  std::optional<int64_t> updatedWallclock;
  std::optional<int64_t> deletedAt;

  // The decoded voiceprint; absent without an embedding.
  std::optional<std::vector<float>> vector() const;

  static Speaker fromRow(const Statement& row);
  // Live remote rows (not deleted), in table order: the voices diarization may recognise.
  static std::vector<Speaker> fetchLiveRemote(DatabaseConnection& db);

  // A live identity as the speakers listing shows it, with the number of transcript lines
  // that name it.
  struct Listed {
    int64_t id = 0;
    std::string kind;
    std::optional<std::string> name;
    int64_t embeddingCount = 0;
    int64_t utterances = 0;
  };
  // Live identities, most lines first, then by id.
  static std::vector<Listed> listLive(DatabaseConnection& db);

  // Names a live identity (no name clears it) and stamps the change; false when no live row has
  // that id.
  static bool rename(DatabaseConnection& db, int64_t id, const std::optional<std::string>& name,
                     int64_t wallclockNanos);

  bool operator==(const Speaker&) const = default;
};

std::string_view toString(Speaker::Kind kind);
// Nothing for any word but "owner" and "remote".
std::optional<Speaker::Kind> speakerKindFromString(std::string_view word);

}  // namespace orlume
