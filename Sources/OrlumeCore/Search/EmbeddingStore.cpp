#include "OrlumeCore/Search/EmbeddingStore.hpp"

#include <algorithm>
#include <limits>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

constexpr const char* kCreateMeta =
    "CREATE TABLE IF NOT EXISTS embedding_meta (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    model TEXT NOT NULL,\n"
    "    dimensions INTEGER NOT NULL,\n"
    "    updated_wallclock INTEGER NOT NULL\n"
    ")";

constexpr const char* kUpsertMeta =
    "INSERT INTO embedding_meta (id, model, dimensions, updated_wallclock)\n"
    "VALUES (1, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    model = excluded.model,\n"
    "    dimensions = excluded.dimensions,\n"
    "    updated_wallclock = excluded.updated_wallclock";

// The Unicode White_Space characters, as the engines trim them: a text of only these is blank.
constexpr const char* kWhiteSpaceCodes =
    "9,10,11,12,13,32,133,160,5760,8192,8193,8194,8195,8196,8197,8198,8199,8200,8201,8202,8232,8233,8239,8287,12288";

// True for a text that is not blank. Most texts begin with a visible character, which settles
// it without trimming the whole text.
std::string notBlank(const std::string& column) {
  return "(unicode(" + column + ") NOT IN (" + kWhiteSpaceCodes + ") OR trim(" + column + ", char(" +
         kWhiteSpaceCodes + ")) <> '')";
}

// Vectors per sqlite-vec chunk. Each insert writes into its chunk's blob, and on an encrypted
// database reaching a place in a blob costs every page before it: with the default of 1024
// vectors of 4 KiB a single insert took about 9 ms, with 64 it takes a fraction of one.
constexpr int kChunkSize = 64;

std::string vectorTableStatement(EmbeddingStore::Source source, int dimensions, bool ifNotExists) {
  return std::string("CREATE VIRTUAL TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "") +
         std::string(EmbeddingStore::vectorTable(source)) + " USING vec0(" +
         std::string(EmbeddingStore::partitionColumn) + " integer partition key, embedding float[" +
         std::to_string(dimensions) + "], chunk_size=" + std::to_string(kChunkSize) + ")";
}

// Which rows have a vector, read from the vec0 table's own index of its row ids: the same
// answer as asking the virtual table, without reading every stored vector.
std::string vectorRowIds(EmbeddingStore::Source source) {
  return std::string(EmbeddingStore::vectorTable(source)) + "_rowids";
}

bool tableExists(DatabaseConnection& connection, std::string_view table) {
  return connection.scalar<int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                    std::string(table))
      .has_value();
}

}  // namespace

const std::vector<EmbeddingStore::Source>& EmbeddingStore::allSources() {
  static const std::vector<Source> all{Source::ocr, Source::transcript, Source::summary};
  return all;
}

std::string_view EmbeddingStore::toString(Source source) {
  switch (source) {
    case Source::ocr: return "ocr";
    case Source::transcript: return "transcript";
    case Source::summary: return "summary";
  }
  return "ocr";
}

std::optional<EmbeddingStore::Source> EmbeddingStore::sourceFromString(std::string_view raw) {
  for (const Source source : allSources()) {
    if (toString(source) == raw) return source;
  }
  return std::nullopt;
}

std::string_view EmbeddingStore::rowTable(Source source) {
  return source == Source::ocr ? "ocr_observation" : source == Source::transcript ? "transcript" : "summary";
}

std::string_view EmbeddingStore::textColumn(Source source) { return source == Source::summary ? "summary" : "text"; }

std::string_view EmbeddingStore::vectorTable(Source source) {
  return source == Source::ocr ? "vec_ocr" : source == Source::transcript ? "vec_transcript" : "vec_summary";
}

int64_t EmbeddingStore::partitionOf(int64_t id) {
  // The finishing mix of MurmurHash3: every bit of the id moves the low bits.
  auto x = static_cast<uint64_t>(id);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<int64_t>(x % static_cast<uint64_t>(partitions));
}

EmbeddingStore::EmbeddingStore(std::shared_ptr<DatabaseWriter> dbPool, std::function<int64_t()> now)
    : dbPool_(std::move(dbPool)), now_(now ? std::move(now) : std::function<int64_t()>(CaptureClock::wallclockNanosNow)) {}

bool EmbeddingStore::prepare(const EmbeddingEngine& engine) const {
  const std::string name = engine.name();
  const int dimensions = engine.dimensions();
  const int64_t now = now_();
  return dbPool_->write([&](DatabaseConnection& c) {
    c.executeScript(kCreateMeta);
    bool same = false;
    {
      Statement meta = c.prepare("SELECT model, dimensions FROM embedding_meta WHERE id = 1");
      if (meta.step() && !meta.isNull(0) && !meta.isNull(1)) {
        same = meta.get<std::string>(0) == name && meta.get<int64_t>(1) == dimensions;
      }
    }
    // A table of a store from before the partitions is made anew like one of another engine:
    // vectors are derived, and the sweep embeds its rows again.
    same = same && std::all_of(allSources().begin(), allSources().end(), [&](Source source) {
      return !tableExists(c, vectorTable(source)) || isPartitioned(source, c);
    });
    if (same) {
      for (const Source source : allSources()) c.executeScript(vectorTableStatement(source, dimensions, true));
      return false;
    }
    for (const Source source : allSources()) {
      c.executeScript("DROP TABLE IF EXISTS " + std::string(vectorTable(source)));
      c.executeScript(vectorTableStatement(source, dimensions, false));
    }
    c.execute(kUpsertMeta, name, static_cast<int64_t>(dimensions), now);
    return true;
  });
}

std::vector<EmbeddingStore::Row> EmbeddingStore::unembedded(Source source, int64_t limit,
                                                             std::optional<int64_t> after) const {
  const std::string column(textColumn(source));
  const std::string sql = "SELECT id, " + column + " AS text FROM " + std::string(rowTable(source)) +
                          "\n WHERE deleted_at IS NULL AND " + column + " IS NOT NULL\n   AND " + notBlank(column) +
                          "\n   AND id > ?\n   AND id NOT IN (SELECT rowid FROM " +
                          vectorRowIds(source) + ")\n ORDER BY id\n LIMIT ?";
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Row> rows;
    c.forEach(
        sql, [&](Statement& row) { rows.push_back(Row{row.get<int64_t>(0), row.get<std::string>(1)}); },
        after.value_or(std::numeric_limits<int64_t>::min()), limit);
    return rows;
  });
}

std::map<EmbeddingStore::Source, int64_t> EmbeddingStore::counts() const {
  return dbPool_->read([&](DatabaseConnection& c) {
    std::map<Source, int64_t> counts;
    for (const Source source : allSources()) {
      counts[source] = c.scalar<int64_t>("SELECT count(*) FROM " + vectorRowIds(source)).value_or(0);
    }
    return counts;
  });
}

int64_t EmbeddingStore::pruneOrphans() const {
  return dbPool_->write([&](DatabaseConnection& c) {
    int64_t removed = 0;
    for (const Source source : allSources()) {
      const std::string vectors(vectorTable(source));
      if (!tableExists(c, vectors)) continue;
      c.execute("DELETE FROM " + vectors + " WHERE rowid IN (SELECT rowid FROM " + vectorRowIds(source) +
                " EXCEPT SELECT id FROM " +
                std::string(rowTable(source)) + " WHERE deleted_at IS NULL)");
      removed += c.changes();
    }
    return removed;
  });
}

bool EmbeddingStore::isEmbedded(Source source, int64_t id, DatabaseConnection& connection) {
  return connection.scalar<int64_t>("SELECT count(*) FROM " + vectorRowIds(source) + " WHERE rowid = ?", id)
             .value_or(0) > 0;
}

bool EmbeddingStore::isPartitioned(Source source, DatabaseConnection& connection) {
  return connection
      .scalar<int64_t>("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", std::string(vectorTable(source)),
                       std::string(partitionColumn))
      .has_value();
}

void EmbeddingStore::insert(Source source, int64_t id, const std::vector<uint8_t>& blob,
                            DatabaseConnection& connection) {
  connection.execute("INSERT INTO " + std::string(vectorTable(source)) + " (rowid, " + std::string(partitionColumn) +
                         ", embedding) VALUES (?, ?, ?)",
                     id, partitionOf(id), blob);
}

void EmbeddingStore::forget(Source source, int64_t id, DatabaseConnection& connection) {
  const std::string vectors(vectorTable(source));
  if (!tableExists(connection, vectors)) return;
  connection.execute("DELETE FROM " + vectors + " WHERE rowid = ?", id);
}

}  // namespace orlume
