#include "orlume/AppCore/EntityChips.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <unordered_set>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"

namespace orlume::app {

namespace {

const std::unordered_set<std::string>& stopWords() {
  static const std::unordered_set<std::string> words = {
      "yeah",     "okay",    "thing",    "stuff",     "today",    "tomorrow", "yesterday",
      "january",  "february", "march",   "april",     "may",      "june",     "july",
      "august",   "september", "october", "november",  "december", "jan",      "feb",
      "mar",      "apr",     "jun",      "jul",       "aug",      "sep",      "sept",
      "oct",      "nov",     "dec",      "monday",    "tuesday",  "wednesday", "thursday",
      "friday",   "saturday", "sunday",  "mon",       "tue",      "tues",     "wed",
      "thu",      "thur",    "thurs",    "fri",       "sat",      "sun"};
  return words;
}

}  // namespace

bool EntityChips::looksReal(std::string_view name) {
  const std::string trimmed = UnicodeScalars::trimmed(name);
  if (graphemeCount(trimmed) < 2) return false;
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(trimmed);
  const UChar32 first = units.char32At(0);
  if (!u_isalpha(first) || !u_isupper(first)) return false;
  std::string lower;
  UnicodeScalars::lowercased(trimmed).toUTF8String(lower);
  return !stopWords().contains(lower);
}

std::vector<EntityChip> EntityChips::load(DatabaseReader& reader, int64_t start, int64_t end, int64_t limit) {
  std::vector<EntityChip> rows;
  try {
    rows = reader.read([&](DatabaseConnection& db) {
      std::vector<EntityChip> found;
      db.forEach(
          "SELECT e.id AS id, e.kind AS kind, e.name AS name, COUNT(*) AS c\n"
          "  FROM entity e JOIN entity_mention m ON m.entity_id = e.id\n"
          " WHERE e.deleted_at IS NULL AND m.deleted_at IS NULL\n"
          "   AND e.kind IN ('person','organization','place')\n"
          "   AND m.captured_wallclock >= ? AND m.captured_wallclock <= ?\n"
          " GROUP BY e.id\n"
          " ORDER BY c DESC, e.name ASC\n"
          " LIMIT ?",
          [&](const Statement& row) {
            found.push_back(EntityChip{.id = row.get<int64_t>("id"),
                                       .kind = row.get<std::string>("kind"),
                                       .name = row.get<std::string>("name"),
                                       .mentions = row.get<int64_t>("c")});
          },
          start, end, limit * 3);
      return found;
    });
  } catch (...) {
    rows.clear();
  }
  std::vector<EntityChip> chips;
  for (EntityChip& chip : rows) {
    if (static_cast<int64_t>(chips.size()) >= limit) break;
    if (looksReal(chip.name)) chips.push_back(std::move(chip));
  }
  return chips;
}

}  // namespace orlume::app
