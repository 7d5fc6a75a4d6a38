// The vector tables of the database: one sqlite-vec "vec0" table per kind of embedded text
// (vec_ocr, vec_transcript, vec_summary, each vector's rowid the id of its text row) and the
// single-row table embedding_meta naming the engine that filled them. They are made at run time,
// not by the schema, and emptied together whenever the engine's name or dimension changes, or
// when a table is not laid out in partitions (a store from before they were).
// Each table keeps its vectors in `partitions` partitions, chosen by a hash of the row id, so
// that one search can scan them at once on several connections.
// A vector lives only as long as its text: rows that are deleted lose their vectors, and rows
// whose text is blank are never listed for embedding. Holds the writer pool only; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class EmbeddingStore {
 public:
  // In this order in every loop over the sources.
  enum class Source { ocr, transcript, summary };
  static const std::vector<Source>& allSources();
  // "ocr", "transcript", "summary".
  static std::string_view toString(Source source);
  // Exact, case-sensitive; nothing for any other text.
  static std::optional<Source> sourceFromString(std::string_view raw);
  static std::string_view rowTable(Source source);    // ocr_observation, transcript, summary
  static std::string_view textColumn(Source source);  // text, text, summary
  static std::string_view vectorTable(Source source);  // vec_ocr, vec_transcript, vec_summary

  // The partitions of every vector table and the column that names a vector's partition.
  static constexpr int partitions = 4;
  static constexpr std::string_view partitionColumn = "bucket";
  // In 0 ..< partitions. Hashed, as row ids are often capture times whose low bits repeat.
  static int64_t partitionOf(int64_t id);

  struct Row {
    int64_t id = 0;
    std::string text;
    bool operator==(const Row&) const = default;
  };

  // `now`: wall-clock nanoseconds; the capture clock's by default.
  explicit EmbeddingStore(std::shared_ptr<DatabaseWriter> dbPool, std::function<int64_t()> now = {});

  // In one write transaction: makes embedding_meta and the three tables. When the meta row names
  // this engine's name and dimension the tables are kept (false); otherwise they are dropped and
  // made anew, empty, and the meta row records the engine (true). Database errors roll back.
  bool prepare(const EmbeddingEngine& engine) const;

  // Up to `limit` live rows of the source whose text is not null and not blank (only white
  // space) and that have no vector, ascending by id, after `after` when given.
  std::vector<Row> unembedded(Source source, int64_t limit, std::optional<int64_t> after = std::nullopt) const;

  // The number of vectors of each source.
  std::map<Source, int64_t> counts() const;

  // Removes the vectors whose rows are soft-deleted or gone. Returns how many.
  int64_t pruneOrphans() const;

  // Within the caller's open access: whether the source's table holds a vector for the row.
  static bool isEmbedded(Source source, int64_t id, DatabaseConnection& connection);
  // Within the caller's open access: whether the source's table exists in partitions.
  static bool isPartitioned(Source source, DatabaseConnection& connection);
  // Within the caller's write transaction: stores the row's vector in its partition. The row
  // must have none yet (the table refuses a second one).
  static void insert(Source source, int64_t id, const std::vector<uint8_t>& blob, DatabaseConnection& connection);
  // Within the caller's write transaction: drops the row's vector, if its table exists. For
  // whoever deletes or rewrites a text row, so that the vector goes in the same transaction.
  static void forget(Source source, int64_t id, DatabaseConnection& connection);

 private:
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::function<int64_t()> now_;
};

}  // namespace orlume
