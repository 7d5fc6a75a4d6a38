// Full-text indexes as a day of capture leaves them: screen text and transcript lines written
// one transaction at a time, some of them deleted again, so that each index holds many segments
// and delete markers. For tests of what merging the indexes does (and must not change).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "Support/TextRows.hpp"

namespace orlume::testing {

// The words of row `i`: "common" in every row, the others repeating with different periods, so
// that ranks, ties and snippets differ between rows.
inline std::string splitIndexText(int64_t i) {
  static const char* const words[] = {"ledger", "harbour", "invoice", "violet", "quarterly", "meeting"};
  std::string text = "common";
  for (int64_t w = 0; w < 6; ++w) {
    if (i % (w + 2) == 0) text += std::string(" ") + words[w];
  }
  return text + " row" + std::to_string(i % 7);
}

// `rows` screen rows and half as many transcript lines, each in its own transaction; every
// fifth screen row is deleted again afterwards.
inline void writeSplitIndexes(DatabaseWriter& db, int64_t rows) {
  for (int64_t i = 1; i <= rows; ++i) {
    db.write([&](DatabaseConnection& c) { insertScreenText(c, i, splitIndexText(i), i * 1'000'000'000); });
    if (i % 2 == 0) {
      db.write([&](DatabaseConnection& c) { insertTranscriptLine(c, i, splitIndexText(i + 3), i * 1'000'000'000); });
    }
  }
  for (int64_t i = 5; i <= rows; i += 5) {
    db.write([&](DatabaseConnection& c) { c.execute("DELETE FROM ocr_observation WHERE id = ?", i); });
  }
}

// How many segments the index holds: its "_idx" table has a row for every leaf page of each.
inline int64_t fullTextSegments(DatabaseReader& db, std::string_view index) {
  return db.read([&](DatabaseConnection& c) {
    return c.scalar<int64_t>("SELECT count(DISTINCT segid) FROM " + std::string(index) + "_idx").value_or(0);
  });
}

}  // namespace orlume::testing
