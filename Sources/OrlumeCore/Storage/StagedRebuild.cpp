#include "OrlumeCore/Storage/StagedRebuild.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace orlume {

namespace {

// Negative: kibibytes rather than pages.
constexpr int64_t kSwapCacheKiB = -65536;

}  // namespace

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
          // The rows arrive in the order of at most one of the table's indexes; the others take
          // them at random, and with the connection's small page cache each would cost a page
          // read and write through the log. A larger cache for this one statement keeps them in
          // memory; it shrinks back afterwards.
          const int64_t cacheSize = c.scalar<int64_t>("PRAGMA cache_size").value_or(-2000);
          c.executeScript("PRAGMA cache_size = " + std::to_string(kSwapCacheKiB));
          struct RestoreCache {
            DatabaseConnection& c;
            int64_t size;
            ~RestoreCache() {
              try {
                c.executeScript("PRAGMA cache_size = " + std::to_string(size));
              } catch (...) {
              }
            }
          } restore{c, cacheSize};
          c.execute("DELETE FROM " + table);
          c.execute("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + staging +
                    " ORDER BY rowid");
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
