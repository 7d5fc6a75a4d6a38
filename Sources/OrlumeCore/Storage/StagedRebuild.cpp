#include "OrlumeCore/Storage/StagedRebuild.hpp"

#include <algorithm>
#include <exception>
#include <thread>

namespace orlume {

std::string StagedRebuild::insertStatement() const {
  std::string placeholders = "?";
  for (const char ch : columns) {
    if (ch == ',') placeholders += ",?";
  }
  return "INSERT INTO " + staging + " (" + columns + ") VALUES (" + placeholders + ")";
}

void StagedRebuild::run(DatabaseWriter& writer, size_t rowCount,
                        const std::function<void(Statement&, size_t)>& insertRow) const {
  const size_t batch = std::max<size_t>(batchSize, 1);
  const std::string insertSql = insertStatement();
  size_t next = 0;
  try {
    do {
      const bool first = next == 0;
      const size_t end = std::min(rowCount, next + batch);
      writer.write([&](DatabaseConnection& c) {
        if (first) c.execute("DELETE FROM " + staging);
        Statement& insert = c.cachedStatement(insertSql);
        for (size_t i = next; i < end; ++i) {
          Statement::ResetGuard reset{insert};
          insertRow(insert, i);
          insert.run();
        }
        if (end == rowCount) {
          c.execute("DELETE FROM " + table);
          c.execute("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + staging +
                    " ORDER BY id");
          c.execute("DELETE FROM " + staging);
        }
      });
      next = end;
      if (next < rowCount) std::this_thread::yield();
    } while (next < rowCount);
  } catch (...) {
    // The staged rows copy data the user may forget before the next rebuild: drop them now.
    try {
      writer.write([&](DatabaseConnection& c) { c.execute("DELETE FROM " + staging); });
    } catch (...) {
    }
    throw;
  }
}

}  // namespace orlume
