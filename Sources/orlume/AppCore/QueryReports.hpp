// The plain-text reports of the query commands: search hits (three lines each, by kind),
// transcript lines of a time range, and spoken lines with what was on screen meanwhile. Only
// read; database errors propagate. Any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/SearchHit.hpp"
#include "OrlumeCore/Search/TimelineAligner.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

// Which transcript lines a listing holds: capture times between the bounds, both included, and
// one channel when a source is given (taken as stored, unchecked).
struct TranscriptFilter {
  int64_t since = 0;
  int64_t until = std::numeric_limits<int64_t>::max();
  std::optional<std::string> source;
};

struct QueryReports {
  static constexpr const char* listedTimePattern = "yyyy-MM-dd HH:mm:ss";

  // The header "search [<mode>] \"<query>\": <n> hit(s)" and three lines per hit.
  static void printSearch(std::string_view modeWord, std::string_view query, const std::vector<SearchHit>& hits,
                          const WallclockText& times, std::ostream& out);

  // "transcripts: <n> line(s)" and one line per live transcript row in time order, echoes
  // included. One read.
  static void printTranscripts(DatabaseReader& reader, const TranscriptFilter& filter, const WallclockText& times,
                               std::ostream& out);

  // "align \"<query>\": <n> spoken hit(s)" and two lines per utterance.
  static void printAlign(std::string_view query, const std::vector<AlignedUtterance>& utterances,
                         const WallclockText& times, std::ostream& out);
};

}  // namespace orlume::app
