// Replaces every row of a derived table (one that only a whole rebuild writes) with new rows
// written in batches: each batch is a write transaction of its own, with a yield in between so
// that other writers get the writer. The batches collect in the table's staging twin; the last
// batch's transaction moves them into the table, so readers see the old rows until that commit
// and the new ones after it, never a table half rebuilt. Stateless; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

struct StagedRebuild {
  std::string table;    // the derived table, e.g. "episode"
  std::string staging;  // its twin with the same columns, rows kept in insertion order
  std::string columns;  // the columns written, comma-separated, in the order the rows bind them
  size_t batchSize = 1;

  // "INSERT INTO <staging> (<columns>) VALUES (?,…)", one placeholder per column.
  std::string insertStatement() const;

  // Runs `insertRow(connection, statement, i)` for i in [0, rowCount) in batches of batchSize;
  // the statement is insertStatement(), prepared on the writer and bound by the callee. With no
  // rows, one transaction empties the table. Errors propagate unchanged: before the last batch
  // commits the table keeps its old rows (the staging twin is emptied again as far as possible),
  // and the first batch of the next rebuild discards whatever a crash left staged.
  void run(DatabaseWriter& writer, size_t rowCount,
           const std::function<void(Statement& insert, size_t index)>& insertRow) const;
};

}  // namespace orlume
