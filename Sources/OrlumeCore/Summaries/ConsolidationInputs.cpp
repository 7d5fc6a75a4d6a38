#include "OrlumeCore/Summaries/ConsolidationInputs.hpp"

namespace orlume {

namespace {

constexpr const char* kMeetingsSql =
    "SELECT id, start_wallclock AS s, title, summary, speaker_count AS sc, dominant_app_bundle_id AS app\n"
    "  FROM meeting\n"
    " WHERE deleted_at IS NULL AND state != 'dismissed' AND synthesized_at IS NOT NULL\n"
    "   AND start_wallclock < ? AND end_wallclock > ?\n"
    " ORDER BY start_wallclock";

constexpr const char* kScenesSql =
    "SELECT label, COUNT(*) AS n, MIN(id) AS rep, MIN(captured_wallclock) AS wc\n"
    "  FROM scene_observation\n"
    " WHERE deleted_at IS NULL AND rank = 0\n"
    "   AND captured_wallclock >= ? AND captured_wallclock < ?\n"
    "   AND label NOT IN ('no_frame', 'unclassifiable')\n"
    " GROUP BY label ORDER BY n DESC LIMIT 8";

constexpr const char* kEntitiesSql =
    "SELECT kind, name, mention_count AS m FROM entity\n"
    " WHERE deleted_at IS NULL AND first_seen_wallclock >= ? AND first_seen_wallclock < ?\n"
    " ORDER BY mention_count DESC LIMIT 40";

// Hours follow UTC boundaries: the nanosecond time divided by one hour.
constexpr const char* kScreenSql =
    "SELECT id, wc, tz, app, title, text FROM (\n"
    "    SELECT o.id, o.captured_wallclock AS wc, o.tz_offset AS tz,\n"
    "           o.app_bundle_id AS app, o.window_title AS title, o.text,\n"
    "           row_number() OVER (\n"
    "               PARTITION BY o.captured_wallclock / 3600000000000\n"
    "               ORDER BY length(o.text) DESC) AS rn\n"
    "      FROM ocr_observation o\n"
    "     WHERE o.deleted_at IS NULL\n"
    "       AND o.captured_wallclock >= ? AND o.captured_wallclock < ?\n"
    "       AND length(o.text) >= 40\n"
    ") WHERE rn = 1\n"
    " ORDER BY wc LIMIT 18";

constexpr const char* kMomentTimesSql =
    "SELECT captured_wallclock FROM moment\n"
    " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock < ?\n"
    " ORDER BY captured_wallclock";

constexpr const char* kDailyRowsSql =
    "SELECT id, period_key AS k, start_wallclock AS s, tz_offset AS tz, summary, coverage_ratio AS cov\n"
    "  FROM summary\n"
    " WHERE period = 'daily' AND deleted_at IS NULL AND summary IS NOT NULL\n"
    "   AND start_wallclock >= ? AND start_wallclock < ?\n"
    " ORDER BY start_wallclock";

}  // namespace

std::vector<SummaryCitation> ConsolidationInputs::citations() const {
  using Source = SummaryCitation::SourceTable;
  std::vector<SummaryCitation> list;
  list.reserve(meetings.size() + scenes.size() + screen.size());
  for (const Meeting& m : meetings) list.emplace_back(Source::meeting, m.id, m.start, 0);
  for (const SceneBlock& s : scenes) list.emplace_back(Source::sceneObservation, s.repId, s.firstWc, 0);
  for (const ScreenSample& s : screen) list.emplace_back(Source::ocrObservation, s.ocrId, s.wallclock, s.tz);
  return list;
}

ConsolidationInputs ConsolidationInputs::redacted(const OutboundRedactor& redactor, int64_t& redactions) const {
  const auto clean = [&](std::string& text) {
    OutboundRedactor::Result result = redactor.redact(text);
    redactions += result.redactionCount;
    text = std::move(result.text);
  };
  const auto cleanOptional = [&](std::optional<std::string>& text) {
    if (text) clean(*text);
  };
  ConsolidationInputs outbound = *this;
  for (Meeting& meeting : outbound.meetings) {
    cleanOptional(meeting.title);
    cleanOptional(meeting.summary);
  }
  for (ScreenSample& sample : outbound.screen) {
    cleanOptional(sample.title);
    clean(sample.text);
  }
  for (EntityRow& entity : outbound.entities) clean(entity.name);
  return outbound;
}

int64_t ConsolidationInputs::count() const {
  return static_cast<int64_t>(meetings.size() + scenes.size() + entities.size() + screen.size());
}

ConsolidationInputs ConsolidationInputs::gather(DatabaseReader& reader, int64_t start, int64_t end) {
  return reader.read([&](DatabaseConnection& c) {
    ConsolidationInputs in;
    c.forEach(
        kMeetingsSql,
        [&](Statement& r) {
          in.meetings.push_back({r.get<int64_t>("id"), r.get<int64_t>("s"), r.get<std::optional<std::string>>("title"),
                                 r.get<std::optional<std::string>>("summary"), r.get<int64_t>("sc"),
                                 r.get<std::optional<std::string>>("app")});
        },
        end, start);
    c.forEach(
        kScenesSql,
        [&](Statement& r) {
          in.scenes.push_back(
              {r.get<std::string>("label"), r.get<int64_t>("n"), r.get<int64_t>("rep"), r.get<int64_t>("wc")});
        },
        start, end);
    c.forEach(
        kEntitiesSql,
        [&](Statement& r) {
          in.entities.push_back({r.get<std::string>("kind"), r.get<std::string>("name"), r.get<int64_t>("m")});
        },
        start, end);
    c.forEach(
        kScreenSql,
        [&](Statement& r) {
          in.screen.push_back({r.get<int64_t>("id"), r.get<int64_t>("wc"), r.get<int64_t>("tz"),
                               r.get<std::optional<std::string>>("app"), r.get<std::optional<std::string>>("title"),
                               r.get<std::string>("text")});
        },
        start, end);
    c.forEach(kMomentTimesSql, [&](Statement& r) { in.momentTimes.push_back(r.get<int64_t>(0)); }, start, end);
    return in;
  });
}

std::vector<DailyRow> DailyRow::inWeek(DatabaseReader& reader, int64_t start, int64_t end) {
  return reader.read([&](DatabaseConnection& c) {
    std::vector<DailyRow> rows;
    c.forEach(
        kDailyRowsSql,
        [&](Statement& r) {
          rows.push_back({r.get<int64_t>("id"), r.get<std::string>("k"), r.get<int64_t>("s"), r.get<int64_t>("tz"),
                          r.get<std::string>("summary"), r.get<std::optional<double>>("cov")});
        },
        start, end);
    return rows;
  });
}

}  // namespace orlume
