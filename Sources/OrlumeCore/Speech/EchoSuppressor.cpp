#include "OrlumeCore/Speech/EchoSuppressor.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"

namespace orlume::EchoSuppressor {
namespace {

// A longer line of the other channel that holds the echo may begin up to this much later: the
// two channels' speech is cut into utterances at different points.
constexpr int64_t lookAheadNanos = 2'000'000'000;

struct Line {
  int64_t id = 0;
  int64_t t = 0;  // captured_wallclock
  bool isMic = false;
  std::string norm;
  int64_t normChars = 0;
  std::optional<int64_t> echoOf;  // as loaded: flags of this pass do not count
  bool unchecked = false;          // checked by this sweep
};

// Whether `line` repeats `other`: it is strictly shorter and held inside it, or equal to it
// while `other` came first (by time, then id).
bool repeats(const Line& line, const Line& other) {
  if (line.normChars < other.normChars && other.norm.find(line.norm) != std::string::npos) return true;
  if (line.norm != other.norm) return false;
  return other.t < line.t || (other.t == line.t && other.id < line.id);
}

// Lines of the other channel that were not flagged in an earlier sweep.
bool candidate(const Line& line, const Line& other) { return other.isMic != line.isMic && !other.echoOf; }

}  // namespace

std::string normalizeForEcho(std::string_view text) {
  const icu::UnicodeString lowered = UnicodeScalars::lowercased(text);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
    const UChar32 scalar = lowered.char32At(i);
    if (UnicodeScalars::isAlphanumeric(scalar)) kept.append(scalar);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

Result sweep(DatabaseWriter& dbPool, int64_t batch) {
  struct Loaded {
    std::vector<Line> lines;        // live lines around the unchecked ones, by time then id
    std::vector<int64_t> unchecked;  // ids, live or not, that this sweep marks checked
  };
  const Loaded loaded = dbPool.read([&](DatabaseConnection& c) {
    Loaded result;
    std::vector<int64_t> times;
    c.forEach(
        "SELECT id, captured_wallclock FROM transcript WHERE echo_checked = 0\n"
        " ORDER BY captured_wallclock, id LIMIT ?",
        [&](Statement& row) {
          result.unchecked.push_back(row.get<int64_t>(0));
          times.push_back(row.get<int64_t>(1));
        },
        batch);
    // The neighbourhoods of the unchecked lines, merged where they overlap, so that each line
    // is loaded once and the lines stay in time order.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const int64_t t : times) {
      const int64_t low = t > INT64_MIN + maxLagNanos ? t - maxLagNanos : INT64_MIN;
      const int64_t high = t < INT64_MAX - maxLagNanos ? t + maxLagNanos : INT64_MAX;
      if (!spans.empty() && low <= spans.back().second) {
        spans.back().second = std::max(spans.back().second, high);
      } else {
        spans.emplace_back(low, high);
      }
    }
    const std::set<int64_t> uncheckedIds(result.unchecked.begin(), result.unchecked.end());
    for (const auto& [low, high] : spans) {
      c.forEach(
          "SELECT id, captured_wallclock AS t, source, text, echo_of\n"
          "  FROM transcript\n"
          " WHERE deleted_at IS NULL AND captured_wallclock >= ? AND captured_wallclock <= ?\n"
          " ORDER BY captured_wallclock, id",
          [&](Statement& row) {
            Line line;
            line.id = row.get<int64_t>(0);
            line.t = row.get<int64_t>(1);
            line.isMic = row.get<std::string>(2) == toString(AudioSourceKind::microphone);
            line.norm = normalizeForEcho(row.get<std::string>(3));
            line.normChars = graphemeCount(line.norm);
            line.echoOf = row.get<std::optional<int64_t>>(4);
            line.unchecked = uncheckedIds.count(line.id) > 0;
            result.lines.push_back(std::move(line));
          },
          low, high);
    }
    return result;
  });
  const std::vector<Line>& lines = loaded.lines;

  // Two lines that were both checked before were already weighed against each other then.
  const auto weighs = [](const Line& line, const Line& other) { return line.unchecked || other.unchecked; };
  std::vector<std::pair<int64_t, int64_t>> pairs;  // (echo, echoed line)
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.echoOf || line.normChars < minNormalizedChars) continue;
    std::optional<int64_t> echoed;
    for (size_t j = i; j-- > 0;) {
      const Line& other = lines[j];
      if (line.t - other.t > maxLagNanos) break;
      if (weighs(line, other) && candidate(line, other) && repeats(line, other)) {
        echoed = other.id;
        break;
      }
    }
    for (size_t j = i + 1; !echoed && j < lines.size(); ++j) {
      const Line& other = lines[j];
      if (other.t - line.t > lookAheadNanos) break;
      if (weighs(line, other) && candidate(line, other) && repeats(line, other)) echoed = other.id;
    }
    if (echoed) pairs.emplace_back(line.id, *echoed);
  }

  if (!pairs.empty() || !loaded.unchecked.empty()) {
    dbPool.write([&](DatabaseConnection& c) {
      for (const auto& [echo, original] : pairs) {
        c.execute("UPDATE transcript SET echo_of = ? WHERE id = ? AND echo_of IS NULL", original, echo);
      }
      for (const int64_t id : loaded.unchecked) c.execute("UPDATE transcript SET echo_checked = 1 WHERE id = ?", id);
    });
  }
  return Result{static_cast<int64_t>(loaded.unchecked.size()), static_cast<int64_t>(pairs.size())};
}

}  // namespace orlume::EchoSuppressor
