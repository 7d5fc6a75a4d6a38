// A summary is the written wrap-up of one local day or one ISO week, with the rows it cites:
// the period and citation-source enumerations, the two records, their JSON form and how a row
// of table "summary" is read back. Plain values; safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

enum class SummaryPeriod { daily, weekly };

std::string_view toString(SummaryPeriod period);
// Exact, case-sensitive; nothing for any other text.
std::optional<SummaryPeriod> summaryPeriodFromString(std::string_view text);
// daily, then weekly.
const std::vector<SummaryPeriod>& allSummaryPeriods();

struct SummaryCitation {
  enum class SourceTable { meeting, sceneObservation, transcript, ocrObservation, summary };

  SummaryCitation() = default;
  SummaryCitation(SourceTable sourceTable, int64_t sourceId, int64_t capturedWallclock, int64_t tzOffset)
      : sourceTable(sourceTable), sourceId(sourceId), capturedWallclock(capturedWallclock), tzOffset(tzOffset) {}

  SourceTable sourceTable = SourceTable::meeting;
  int64_t sourceId = 0;           // the cited row's id in its table
  int64_t capturedWallclock = 0;  // when the cited thing happened, nanoseconds since 1970
  int64_t tzOffset = 0;           // seconds east of GMT to show that instant in

  bool operator==(const SummaryCitation&) const = default;
};

// The table names: "meeting", "scene_observation", "transcript", "ocr_observation", "summary".
std::string_view toString(SummaryCitation::SourceTable table);
std::optional<SummaryCitation::SourceTable> summarySourceTableFromString(std::string_view text);

struct Summary {
  int64_t id = 0;
  SummaryPeriod period = SummaryPeriod::daily;
  std::string periodKey;       // "2025-03-14" or "2025-W11"
  int64_t startWallclock = 0;  // inclusive
  int64_t endWallclock = 0;    // exclusive
  int64_t tzOffset = 0;        // at the window start
  int64_t inputCount = 0;
  std::optional<double> coverageRatio;
  std::optional<std::string> gaps;
  std::optional<std::string> text;          // column "summary"
  std::optional<int64_t> synthesizedAt;     // absent: the window still needs a synthesis
  std::optional<std::string> synthesisModel;
  std::optional<int64_t> verifiedAt;
  std::vector<SummaryCitation> citations;  // by captured_wallclock when read from the store

  // "summary:<period>:<key>": names the summary apart from its row id.
  std::string stableRef() const;

  // A row of "SELECT * FROM summary" with its citations, read on the same connection (so inside
  // the caller's transaction). A period text other than "weekly" reads as daily; a citation of
  // an unknown source table is left out.
  static Summary fromRow(DatabaseConnection& db, const Statement& row);

  bool operator==(const Summary&) const = default;
};

// Keys are the field names; an absent optional field is left out (never null). Decoding needs
// every other key and throws nlohmann::json::exception for a missing or mistyped key and for a
// period or source-table text outside the raw values.
void to_json(nlohmann::json& json, const SummaryCitation& citation);
void from_json(const nlohmann::json& json, SummaryCitation& citation);
void to_json(nlohmann::json& json, const Summary& summary);
void from_json(const nlohmann::json& json, Summary& summary);

}  // namespace orlume
