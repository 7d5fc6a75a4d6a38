#include "OrlumeCore/Summaries/Summary.hpp"

#include <nlohmann/json.hpp>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<SummaryPeriod, 2> kPeriods{{
    {SummaryPeriod::daily, "daily"},
    {SummaryPeriod::weekly, "weekly"},
}};

constexpr EnumWordTable<SummaryCitation::SourceTable, 5> kSourceTables{{
    {SummaryCitation::SourceTable::meeting, "meeting"},
    {SummaryCitation::SourceTable::sceneObservation, "scene_observation"},
    {SummaryCitation::SourceTable::transcript, "transcript"},
    {SummaryCitation::SourceTable::ocrObservation, "ocr_observation"},
    {SummaryCitation::SourceTable::summary, "summary"},
}};

constexpr const char* kCitationsSql =
    "SELECT source_table, source_id, captured_wallclock, tz_offset\n"
    "FROM summary_citation WHERE summary_id = ? AND deleted_at IS NULL\n"
    "ORDER BY captured_wallclock";

// A JSON value that must be there; nlohmann's at() throws out_of_range when it is not.
template <class T>
T required(const nlohmann::json& json, const char* key) {
  return json.at(key).get<T>();
}

template <class T>
void optionalField(const nlohmann::json& json, const char* key, std::optional<T>& into) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    into.reset();
  } else {
    into = it->get<T>();
  }
}

template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

}  // namespace

std::string_view toString(SummaryPeriod period) { return wordOf(kPeriods, period); }

std::optional<SummaryPeriod> summaryPeriodFromString(std::string_view text) { return valueOf(kPeriods, text); }

const std::vector<SummaryPeriod>& allSummaryPeriods() {
  static const std::vector<SummaryPeriod> all = allOf(kPeriods);
  return all;
}

std::string_view toString(SummaryCitation::SourceTable table) { return wordOf(kSourceTables, table); }

std::optional<SummaryCitation::SourceTable> summarySourceTableFromString(std::string_view text) {
  return valueOf(kSourceTables, text);
}

std::string Summary::stableRef() const {
  return "summary:" + std::string(toString(period)) + ":" + periodKey;
}

Summary Summary::fromRow(DatabaseConnection& db, const Statement& row) {
  Summary s;
  s.id = row.get<int64_t>("id");
  db.forEach(
      kCitationsSql,
      [&](Statement& c) {
        const auto table = summarySourceTableFromString(c.get<std::string>(0));
        if (!table) return;
        s.citations.emplace_back(*table, c.get<int64_t>(1), c.get<int64_t>(2), c.get<int64_t>(3));
      },
      s.id);
  s.period = row.get<std::string>("period") == "weekly" ? SummaryPeriod::weekly : SummaryPeriod::daily;
  s.periodKey = row.get<std::string>("period_key");
  s.startWallclock = row.get<int64_t>("start_wallclock");
  s.endWallclock = row.get<int64_t>("end_wallclock");
  s.tzOffset = row.get<int64_t>("tz_offset");
  s.inputCount = row.get<int64_t>("input_count");
  s.coverageRatio = row.get<std::optional<double>>("coverage_ratio");
  s.gaps = row.get<std::optional<std::string>>("gaps");
  s.text = row.get<std::optional<std::string>>("summary");
  s.synthesizedAt = row.get<std::optional<int64_t>>("synthesized_at");
  s.synthesisModel = row.get<std::optional<std::string>>("synthesis_model");
  s.verifiedAt = row.get<std::optional<int64_t>>("verified_at");
  return s;
}

void to_json(nlohmann::json& json, const SummaryCitation& citation) {
  json = nlohmann::json::object();
  json["sourceTable"] = std::string(toString(citation.sourceTable));
  json["sourceId"] = citation.sourceId;
  json["capturedWallclock"] = citation.capturedWallclock;
  json["tzOffset"] = citation.tzOffset;
}

void from_json(const nlohmann::json& json, SummaryCitation& citation) {
  const auto table = summarySourceTableFromString(required<std::string>(json, "sourceTable"));
  if (!table) throw nlohmann::json::other_error::create(501, "unknown sourceTable", &json);
  citation.sourceTable = *table;
  citation.sourceId = required<int64_t>(json, "sourceId");
  citation.capturedWallclock = required<int64_t>(json, "capturedWallclock");
  citation.tzOffset = required<int64_t>(json, "tzOffset");
}

void to_json(nlohmann::json& json, const Summary& summary) {
  json = nlohmann::json::object();
  json["id"] = summary.id;
  json["period"] = std::string(toString(summary.period));
  json["periodKey"] = summary.periodKey;
  json["startWallclock"] = summary.startWallclock;
  json["endWallclock"] = summary.endWallclock;
  json["tzOffset"] = summary.tzOffset;
  json["inputCount"] = summary.inputCount;
  putOptional(json, "coverageRatio", summary.coverageRatio);
  putOptional(json, "gaps", summary.gaps);
  putOptional(json, "text", summary.text);
  putOptional(json, "synthesizedAt", summary.synthesizedAt);
  putOptional(json, "synthesisModel", summary.synthesisModel);
  putOptional(json, "verifiedAt", summary.verifiedAt);
  json["citations"] = summary.citations;
}

void from_json(const nlohmann::json& json, Summary& summary) {
  summary.id = required<int64_t>(json, "id");
  const auto period = summaryPeriodFromString(required<std::string>(json, "period"));
  if (!period) throw nlohmann::json::other_error::create(501, "unknown period", &json);
  summary.period = *period;
  summary.periodKey = required<std::string>(json, "periodKey");
  summary.startWallclock = required<int64_t>(json, "startWallclock");
  summary.endWallclock = required<int64_t>(json, "endWallclock");
  summary.tzOffset = required<int64_t>(json, "tzOffset");
  summary.inputCount = required<int64_t>(json, "inputCount");
  optionalField(json, "coverageRatio", summary.coverageRatio);
  optionalField(json, "gaps", summary.gaps);
  optionalField(json, "text", summary.text);
  optionalField(json, "synthesizedAt", summary.synthesizedAt);
  optionalField(json, "synthesisModel", summary.synthesisModel);
  optionalField(json, "verifiedAt", summary.verifiedAt);
  summary.citations = required<std::vector<SummaryCitation>>(json, "citations");
}

}  // namespace orlume
