#include "orlume/AppCore/QueryReports.hpp"

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"

namespace orlume::app {

namespace {

std::string orDash(const std::optional<int64_t>& id) { return id ? std::to_string(*id) : "-"; }

}  // namespace

void QueryReports::printSearch(std::string_view modeWord, std::string_view query, const std::vector<SearchHit>& hits,
                               const WallclockText& times, std::ostream& out) {
  out << "search [" << modeWord << "] \"" << query << "\": " << hits.size() << " hit(s)\n";
  for (const SearchHit& hit : hits) {
    const std::string date = times.format(hit.capturedWallclock, listedTimePattern);
    switch (hit.kind) {
      case SearchHit::Kind::screen:
        // Each hit opens with its kind in words: pictographs outside the fonts of most terminals
        // are drawn as empty boxes. A column break (two windows' words on one row) reads as it
        // does in the app, never as a raw tab.
        out << "  screen  [" << date << "] " << hit.appBundleId.value_or("?") << " \u2014 "
            << hit.windowTitle.value_or("") << "\n";
        out << "    " << withColumnBreaksShown(hit.snippet) << "\n";
        out << "    \u2192 moment " << orDash(hit.momentId) << "  locator " << hit.frameLocator.value_or("-") << "\n";
        break;
      case SearchHit::Kind::audio:
        out << "  audio   [" << date << "] " << hit.audioSource.value_or("audio") << "\n";
        out << "    " << withColumnBreaksShown(hit.snippet) << "\n";
        out << "    \u2192 segment " << orDash(hit.audioSegmentId) << "\n";
        break;
      case SearchHit::Kind::summary:
        out << "  summary [" << date << "] " << hit.summaryPeriod.value_or("summary") << " wrap-up\n";
        out << "    " << withColumnBreaksShown(hit.snippet) << "\n";
        out << "    \u2192 summary " << orDash(hit.summaryId) << "\n";
        break;
    }
  }
}

void QueryReports::printTranscripts(DatabaseReader& reader, const TranscriptFilter& filter, const WallclockText& times,
                                    std::ostream& out) {
  std::string sql =
      "SELECT captured_wallclock w, source, text, speaker\n"
      "FROM transcript WHERE deleted_at IS NULL AND captured_wallclock BETWEEN ? AND ?";
  if (filter.source) sql += " AND source = ?";
  sql += " ORDER BY captured_wallclock";
  reader.read([&](DatabaseConnection& db) {
    struct Line {
      int64_t w;
      std::string source;
      std::string text;
      std::optional<std::string> speaker;
    };
    std::vector<Line> lines;
    const auto collect = [&](Statement& row) {
      lines.push_back(Line{row.get<int64_t>("w"), row.get<std::string>("source"), row.get<std::string>("text"),
                           row.get<std::optional<std::string>>("speaker")});
    };
    if (filter.source) {
      db.forEach(sql, collect, filter.since, filter.until, *filter.source);
    } else {
      db.forEach(sql, collect, filter.since, filter.until);
    }
    out << "transcripts: " << lines.size() << " line(s)\n";
    for (const Line& line : lines) {
      out << "[" << times.format(line.w, listedTimePattern) << "] " << firstGraphemes(line.source, 3);
      if (line.speaker) out << " " << *line.speaker;
      out << ": " << line.text << "\n";
    }
  });
}

void QueryReports::printAlign(std::string_view query, const std::vector<AlignedUtterance>& utterances,
                              const WallclockText& times, std::ostream& out) {
  out << "align \"" << query << "\": " << utterances.size() << " spoken hit(s)\n";
  for (const AlignedUtterance& utterance : utterances) {
    out << "  [" << times.format(utterance.capturedWallclock, listedTimePattern) << "] " << utterance.source
        << ": " << utterance.text << "\n";
    if (!utterance.screen) {
      out << "     (no concurrent screen capture \u2014 gap)\n";
    } else {
      out << "     on screen: " << utterance.screen->appBundleId.value_or("?") << " \u2014 "
          << utterance.screen->windowTitle.value_or("") << "  (" << utterance.screen->stalenessNanos / 1'000'000'000
          << "s before)\n";
    }
  }
}

}  // namespace orlume::app
