#include "OrlumeCore/Search/SearchService.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume {

namespace {

// The columns every list of a source reads, before its snippet and score.
#define ORLUME_SCREEN_COLUMNS                    \
  "SELECT o.id                 AS obs_id,\n"     \
  "       o.moment_id          AS moment_id,\n"  \
  "       o.captured_wallclock AS captured_wallclock,\n" \
  "       o.tz_offset          AS tz_offset,\n"  \
  "       o.app_bundle_id      AS app_bundle_id,\n" \
  "       o.window_title       AS window_title,\n" \
  "       o.display_id         AS display_id,\n" \
  "       o.frame_locator      AS frame_locator,\n" \
  "       o.text               AS whole,\n"
#define ORLUME_SCREEN_SCENE_JOIN   \
  "  LEFT JOIN scene_observation sc\n" \
  "         ON sc.moment_id = o.moment_id AND sc.rank = 0 AND sc.deleted_at IS NULL\n"
#define ORLUME_AUDIO_COLUMNS                        \
  "SELECT t.id                 AS row_id,\n"        \
  "       t.audio_segment_id   AS audio_segment_id,\n" \
  "       t.captured_wallclock AS captured_wallclock,\n" \
  "       t.tz_offset          AS tz_offset,\n"     \
  "       t.source             AS source,\n"     \
  "       t.text               AS whole,\n"
#define ORLUME_SUMMARY_COLUMNS                       \
  "SELECT s.id                 AS summary_id,\n"    \
  "       s.start_wallclock    AS captured_wallclock,\n" \
  "       s.tz_offset          AS tz_offset,\n"     \
  "       s.period             AS period,\n"     \
  "       s.summary            AS whole,\n"

// The score is the index's own rank column, which is bm25 with the default weights: ordering by
// it lets the full-text index hand out its rows best first, so that the snippets are made only
// for the rows kept and not for every match of a frequent word.
constexpr const char* kKeywordScreenHead =
    ORLUME_SCREEN_COLUMNS
    "       snippet(ocr_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       ocr_fts.rank        AS rank,\n"
    "       sc.label             AS scene_label\n"
    "  FROM ocr_fts\n"
    "  JOIN ocr_observation o ON o.id = ocr_fts.rowid\n"
    ORLUME_SCREEN_SCENE_JOIN
    " WHERE ocr_fts MATCH ?\n"
    "   AND o.deleted_at IS NULL";

constexpr const char* kKeywordAudioHead =
    ORLUME_AUDIO_COLUMNS
    "       snippet(transcript_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       transcript_fts.rank AS rank\n"
    "  FROM transcript_fts\n"
    "  JOIN transcript t ON t.id = transcript_fts.rowid\n"
    " WHERE transcript_fts MATCH ?\n"
    "   AND t.deleted_at IS NULL";

constexpr const char* kKeywordSummaryHead =
    ORLUME_SUMMARY_COLUMNS
    "       snippet(summary_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       summary_fts.rank    AS rank\n"
    "  FROM summary_fts\n"
    "  JOIN summary s ON s.id = summary_fts.rowid\n"
    " WHERE summary_fts MATCH ?\n"
    "   AND s.deleted_at IS NULL";

constexpr const char* kSemanticScreenHead =
    ORLUME_SCREEN_COLUMNS
    "       substr(o.text, 1, 120) AS snip,\n"
    "       v.distance           AS dist,\n"
    "       sc.label             AS scene_label\n"
    "  FROM vec_ocr v\n"
    "  JOIN ocr_observation o ON o.id = v.rowid\n"
    ORLUME_SCREEN_SCENE_JOIN
    " WHERE v.embedding MATCH ? AND k = ?\n"
    "   AND o.deleted_at IS NULL";

constexpr const char* kSemanticAudioHead =
    ORLUME_AUDIO_COLUMNS
    "       substr(t.text, 1, 120) AS snip,\n"
    "       v.distance           AS dist\n"
    "  FROM vec_transcript v\n"
    "  JOIN transcript t ON t.id = v.rowid\n"
    " WHERE v.embedding MATCH ? AND k = ?\n"
    "   AND t.deleted_at IS NULL";

constexpr const char* kSemanticSummaryHead =
    ORLUME_SUMMARY_COLUMNS
    "       substr(s.summary, 1, 160) AS snip,\n"
    "       v.distance           AS dist\n"
    "  FROM vec_summary v\n"
    "  JOIN summary s ON s.id = v.rowid\n"
    " WHERE v.embedding MATCH ? AND k = ?\n"
    "   AND s.deleted_at IS NULL";

// Without time or app filters a keyword list is cut from the best rows of the index alone. The
// index's own rank order sorts every match before the first row comes out; for a frequent word
// that is tens of thousands of rows (and their position lists) sorted to keep twenty. Here the
// scores are kept in a bounded sort, and the scores are the same bm25 values, equal ones in row
// order as the index gives them. Most of a frequent word's time goes to reading each match's
// length for its score, so the rows of a one-phrase search are scored in several row ranges at
// once, each on a connection of its own: bm25 takes its counts from the whole index whatever range a statement
// reads, so the best of the ranges' best rows are the best rows. Only the kept rows then meet
// their table and get their snippet.
#define ORLUME_BEST_OF(fts)                                          \
  "SELECT rowid, bm25(" fts ") AS score\n"                           \
  "  FROM " fts "\n"                                                 \
  " WHERE " fts " MATCH ?1 AND rowid BETWEEN ?3 AND ?4\n"            \
  " ORDER BY score, rowid\n"                                         \
  " LIMIT ?2"

// The kept rows lead the joins (CROSS JOIN fixes the order): the planner would otherwise walk
// every match again to find them. Their score comes from the scoring statement.
#define ORLUME_KEPT_ROWS(ids) "WITH best(id) AS MATERIALIZED (SELECT value FROM json_each(" ids "))\n"

constexpr const char* kBestScreen =
    ORLUME_KEPT_ROWS("?2")
    ORLUME_SCREEN_COLUMNS
    "       snippet(ocr_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       0.0                  AS rank,\n"
    "       sc.label             AS scene_label\n"
    "  FROM best\n"
    " CROSS JOIN ocr_fts ON ocr_fts.rowid = best.id\n"
    " CROSS JOIN ocr_observation o ON o.id = best.id\n"
    ORLUME_SCREEN_SCENE_JOIN
    " WHERE ocr_fts MATCH ?1\n"
    "   AND o.deleted_at IS NULL";

constexpr const char* kBestAudio =
    ORLUME_KEPT_ROWS("?2")
    ORLUME_AUDIO_COLUMNS
    "       snippet(transcript_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       0.0                  AS rank\n"
    "  FROM best\n"
    " CROSS JOIN transcript_fts ON transcript_fts.rowid = best.id\n"
    " CROSS JOIN transcript t ON t.id = best.id\n"
    " WHERE transcript_fts MATCH ?1\n"
    "   AND t.deleted_at IS NULL";

constexpr const char* kBestSummary =
    ORLUME_KEPT_ROWS("?2")
    ORLUME_SUMMARY_COLUMNS
    "       snippet(summary_fts, 0, '«', '»', '…', 12) AS snip,\n"
    "       0.0                  AS rank\n"
    "  FROM best\n"
    " CROSS JOIN summary_fts ON summary_fts.rowid = best.id\n"
    " CROSS JOIN summary s ON s.id = best.id\n"
    " WHERE summary_fts MATCH ?1\n"
    "   AND s.deleted_at IS NULL";

// The nearest rows of a vector table, read partition by partition, with their tables: the time
// and app clauses follow, as in the single statement. Their distance comes from the partitions.
constexpr const char* kNearestScreen =
    ORLUME_KEPT_ROWS("?1")
    ORLUME_SCREEN_COLUMNS
    "       substr(o.text, 1, 120) AS snip,\n"
    "       0.0                  AS dist,\n"
    "       sc.label             AS scene_label\n"
    "  FROM best\n"
    " CROSS JOIN ocr_observation o ON o.id = best.id\n"
    ORLUME_SCREEN_SCENE_JOIN
    " WHERE o.deleted_at IS NULL";

constexpr const char* kNearestAudio =
    ORLUME_KEPT_ROWS("?1")
    ORLUME_AUDIO_COLUMNS
    "       substr(t.text, 1, 120) AS snip,\n"
    "       0.0                  AS dist\n"
    "  FROM best\n"
    " CROSS JOIN transcript t ON t.id = best.id\n"
    " WHERE t.deleted_at IS NULL";

constexpr const char* kNearestSummary =
    ORLUME_KEPT_ROWS("?1")
    ORLUME_SUMMARY_COLUMNS
    "       substr(s.summary, 1, 160) AS snip,\n"
    "       0.0                  AS dist\n"
    "  FROM best\n"
    " CROSS JOIN summary s ON s.id = best.id\n"
    " WHERE s.deleted_at IS NULL";

constexpr const char* kScoreScreen = ORLUME_BEST_OF("ocr_fts");
constexpr const char* kScoreAudio = ORLUME_BEST_OF("transcript_fts");
constexpr const char* kScoreSummary = ORLUME_BEST_OF("summary_fts");

// The span of row ids of each source's table, which its index shares: each end on its own, as
// only a lone min() or max() reads just that end of the table.
#define ORLUME_ID_SPAN(table) "SELECT (SELECT min(id) FROM " table "), (SELECT max(id) FROM " table ")"
constexpr const char* kScreenIdSpan = ORLUME_ID_SPAN("ocr_observation");
constexpr const char* kAudioIdSpan = ORLUME_ID_SPAN("transcript");
constexpr const char* kSummaryIdSpan = ORLUME_ID_SPAN("summary");
#undef ORLUME_ID_SPAN

// Row ranges scored at once; the pools hand out up to five read connections.
constexpr int kScoringRanges = 4;

// Whether the expression is a single FTS5 string (one phrase: a typed word, or words in quotes).
// Each range's statement counts the documents of every phrase once more for bm25, a pass over
// all of the phrase's matches: for one phrase that is a small part of scoring its matches, so
// the ranges pay off; for several the repeated passes cost more than the ranges save.
bool isSinglePhrase(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || last == first || text[first] != '"' || text[last] != '"') return false;
  for (size_t i = first + 1; i < last; ++i) {
    if (text[i] != '"') continue;
    if (i + 1 >= last || text[i + 1] != '"') return false;  // a quote inside is doubled
    ++i;
  }
  return true;
}

#undef ORLUME_KEPT_ROWS
#undef ORLUME_BEST_OF
#undef ORLUME_SCREEN_COLUMNS
#undef ORLUME_SCREEN_SCENE_JOIN
#undef ORLUME_AUDIO_COLUMNS
#undef ORLUME_SUMMARY_COLUMNS

constexpr const char* kKeywordTail = "\n ORDER BY rank\n LIMIT ?";
constexpr const char* kSemanticTail = "\n ORDER BY v.distance";

// The time and app clauses of one source, each binding one argument when present.
struct FilterColumns {
  const char* since;
  const char* until;
  const char* app;  // nullptr: the source has no app
};

constexpr FilterColumns kScreenFilters{"\n   AND o.captured_wallclock >= ?", "\n   AND o.captured_wallclock <= ?",
                                       "\n   AND o.app_bundle_id = ?"};
constexpr FilterColumns kAudioFilters{"\n   AND t.captured_wallclock >= ?", "\n   AND t.captured_wallclock <= ?", nullptr};
constexpr FilterColumns kSummaryFilters{"\n   AND s.start_wallclock >= ?", "\n   AND s.start_wallclock <= ?", nullptr};

enum class Score { rank, dist };

const char* scoreColumn(Score score) { return score == Score::rank ? "rank" : "dist"; }

// The five fields every hit fills the same way, whatever its source.
SearchHit commonHit(SearchHit::Kind kind, const Statement& row, Score score) {
  SearchHit hit;
  hit.kind = kind;
  hit.capturedWallclock = row.get<int64_t>("captured_wallclock");
  hit.tzOffset = row.get<int>("tz_offset");
  hit.snippet = row.get<std::optional<std::string>>("snip").value_or("");
  hit.rank = row.get<double>(scoreColumn(score));
  return hit;
}

SearchHit screenHit(const Statement& row, Score score) {
  SearchHit hit = commonHit(SearchHit::Kind::screen, row, score);
  hit.momentId = row.get<std::optional<int64_t>>("moment_id");
  hit.appBundleId = row.get<std::optional<std::string>>("app_bundle_id");
  hit.windowTitle = row.get<std::optional<std::string>>("window_title");
  hit.displayId = row.get<std::optional<int64_t>>("display_id");
  hit.frameLocator = row.get<std::optional<std::string>>("frame_locator");
  hit.sceneLabel = row.get<std::optional<std::string>>("scene_label");
  return hit;
}

SearchHit audioHit(const Statement& row, Score score) {
  SearchHit hit = commonHit(SearchHit::Kind::audio, row, score);
  hit.audioSegmentId = row.get<std::optional<int64_t>>("audio_segment_id");
  hit.audioSource = row.get<std::optional<std::string>>("source");
  return hit;
}

SearchHit summaryHit(const Statement& row, Score score) {
  SearchHit hit = commonHit(SearchHit::Kind::summary, row, score);
  hit.summaryId = row.get<std::optional<int64_t>>("summary_id");
  hit.summaryPeriod = row.get<std::optional<std::string>>("period");
  return hit;
}

// One searched source: its two statement heads, its filter clauses, how a row becomes a hit and
// how its rows are told apart across lists.
struct Source {
  const char* keywordHead;
  const char* keywordBest;   // the kept rows of an unfiltered keyword list, with their table
  const char* keywordScore;  // the best rows of one row range of the index
  const char* idSpan;
  const char* semanticHead;
  const char* semanticNearest;  // the nearest rows of the partitions, with their table
  EmbeddingStore::Source vectors;
  FilterColumns filters;
  SearchHit (*toHit)(const Statement&, Score);
  const char* keyPrefix;
  const char* idColumn;
};

constexpr Source kScreen{kKeywordScreenHead, kBestScreen,    kScoreScreen,   kScreenIdSpan,
                         kSemanticScreenHead, kNearestScreen, EmbeddingStore::Source::ocr,
                         kScreenFilters,     screenHit,      "screen:",      "obs_id"};
constexpr Source kAudio{kKeywordAudioHead, kBestAudio,    kScoreAudio,   kAudioIdSpan,
                        kSemanticAudioHead, kNearestAudio, EmbeddingStore::Source::transcript,
                        kAudioFilters,     audioHit,      "audio:",      "row_id"};
constexpr Source kSummary{kKeywordSummaryHead, kBestSummary,    kScoreSummary,   kSummaryIdSpan,
                          kSemanticSummaryHead, kNearestSummary, EmbeddingStore::Source::summary,
                          kSummaryFilters,     summaryHit,      "summary:",      "summary_id"};

// A keyword text without anything but white space is no expression at all: FTS5 would reject
// it, and it can match nothing.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

template <class Ranked>
void append(std::vector<Ranked>& list, std::vector<Ranked> more) {
  std::move(more.begin(), more.end(), std::back_inserter(list));
}

int clampedLimit(int limit) { return std::clamp(limit, 0, SearchService::maxLimit); }

template <class Ranked>
void stableSortByRank(std::vector<Ranked>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Ranked& a, const Ranked& b) { return a.hit.rank < b.hit.rank; });
}

}  // namespace

SearchService::SearchService(std::shared_ptr<DatabaseReader> reader, std::shared_ptr<const EmbeddingEngine> embedder)
    : reader_(std::move(reader)), embedder_(std::move(embedder)) {}

namespace {

template <class Ranked>
Ranked rankedRow(const Statement& row, const Source& source, Score score, bool whole) {
  Ranked ranked{source.toHit(row, score), source.keyPrefix + std::to_string(row.get<int64_t>(source.idColumn))};
  if (whole) ranked.hit.wholeText = row.get<std::optional<std::string>>("whole").value_or("");
  return ranked;
}

// Runs one list: the head, the clauses of the present filters, the tail; `bindLead` binds the
// leading arguments (the MATCH text, the vector and k, or the kept ids) and returns the next
// index; a keyword list binds its limit last.
template <class Ranked>
std::vector<Ranked> runList(DatabaseReader& reader, const Source& source, const char* head, const char* tail,
                            Score score, const SearchQuery& query, const std::function<int(Statement&)>& bindLead,
                            std::optional<int> limit) {
  std::string sql = head;
  if (query.since) sql += source.filters.since;
  if (query.until) sql += source.filters.until;
  const bool filtersApp = source.filters.app != nullptr && query.appBundleID.has_value();
  if (filtersApp) sql += source.filters.app;
  sql += tail;
  return reader.read([&](DatabaseConnection& connection) {
    Statement statement = connection.prepare(sql);
    int index = bindLead(statement);
    if (query.since) statement.bind(index++, *query.since);
    if (query.until) statement.bind(index++, *query.until);
    if (filtersApp) statement.bind(index++, *query.appBundleID);
    if (limit) statement.bind(index++, static_cast<int64_t>(*limit));
    std::vector<Ranked> list;
    while (statement.step()) list.push_back(rankedRow<Ranked>(statement, source, score, query.wholeText));
    return list;
  });
}

struct Scored {
  int64_t id;
  double score;
  bool operator<(const Scored& other) const {
    return score < other.score || (score == other.score && id < other.id);
  }
};

// Runs work(0) to work(count - 1) at once, work(0) on the calling thread, so that each part reads
// on a connection of its own. An error of any part is rethrown once every part has ended.
void atOnce(int count, const std::function<void(int)>& work) {
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  const auto run = [&](int part) {
    try {
      work(part);
    } catch (...) {
      errors[static_cast<size_t>(part)] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int part = 1; part < count; ++part) helpers.emplace_back(run, part);
    run(0);
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// The `limit` best of the parts' rows, best first, equal scores in row order.
std::vector<Scored> bestOf(std::vector<std::vector<Scored>> parts, int limit) {
  std::vector<Scored> best;
  for (std::vector<Scored>& part : parts) append(best, std::move(part));
  std::sort(best.begin(), best.end());
  best.resize(std::min(best.size(), static_cast<size_t>(limit)));
  return best;
}

// The `limit` best rows of the source's index for the MATCH text, best first, with equal scores
// in row order.
std::vector<Scored> bestOfIndex(DatabaseReader& reader, const Source& source, const std::string& text, int limit) {
  const auto span = reader.read([&](DatabaseConnection& connection) {
    Statement statement = connection.prepare(source.idSpan);
    statement.step();
    return std::pair{statement.get<std::optional<int64_t>>(0), statement.get<std::optional<int64_t>>(1)};
  });
  if (!span.first || !span.second || limit == 0) return {};
  // Equal widths of the id span (capture times, so equal stretches of time), the last one to the end.
  const __int128 low = *span.first;
  const __int128 width = (static_cast<__int128>(*span.second) - low + 1) / kScoringRanges;
  const int ranges = width > 0 && isSinglePhrase(text) ? kScoringRanges : 1;
  std::vector<std::vector<Scored>> found(static_cast<size_t>(ranges));
  atOnce(ranges, [&](int range) {
    const auto first = static_cast<int64_t>(low + width * range);
    const int64_t last = range + 1 == ranges ? *span.second : static_cast<int64_t>(low + width * (range + 1) - 1);
    reader.read([&](DatabaseConnection& connection) {
      Statement statement = connection.prepare(source.keywordScore);
      statement.bindAll(text, static_cast<int64_t>(limit), first, last);
      while (statement.step()) {
        found[static_cast<size_t>(range)].push_back(Scored{statement.get<int64_t>(0), statement.get<double>(1)});
      }
    });
  });
  return bestOf(std::move(found), limit);
}

// The kept rows as a JSON array of their ids.
std::string idList(const std::vector<Scored>& kept) {
  std::string ids = "[";
  for (const Scored& row : kept) ids += (ids.size() > 1 ? "," : "") + std::to_string(row.id);
  return ids + "]";
}

// The rows read for the kept ones, in the order kept and with the kept scores; kept rows that
// were not read (deleted, or outside the filters) drop out.
template <class Ranked>
std::vector<Ranked> inKeptOrder(const Source& source, const std::vector<Scored>& kept, std::vector<Ranked> rows) {
  std::unordered_map<std::string, Ranked*> byKey;
  for (Ranked& row : rows) byKey.emplace(row.key, &row);
  std::vector<Ranked> list;
  for (const Scored& row : kept) {
    const auto found = byKey.find(source.keyPrefix + std::to_string(row.id));
    if (found == byKey.end()) continue;
    found->second->hit.rank = row.score;
    list.push_back(std::move(*found->second));
  }
  return list;
}

// The kept rows with their table and snippet, in the order kept; deleted rows drop out.
template <class Ranked>
std::vector<Ranked> keptRows(DatabaseReader& reader, const Source& source, const std::string& text,
                             const std::vector<Scored>& best, bool whole) {
  if (best.empty()) return {};
  const std::string ids = idList(best);
  std::vector<Ranked> rows;
  reader.read([&](DatabaseConnection& connection) {
    Statement statement = connection.prepare(source.keywordBest);
    statement.bindAll(text, ids);
    while (statement.step()) rows.push_back(rankedRow<Ranked>(statement, source, Score::rank, whole));
  });
  return inKeptOrder(source, best, std::move(rows));
}

template <class Ranked>
std::vector<Ranked> keywordList(DatabaseReader& reader, const Source& source, const SearchQuery& query) {
  const int limit = clampedLimit(query.limit);
  const bool filtered = query.since || query.until || (source.filters.app != nullptr && query.appBundleID);
  if (!filtered) {
    const std::vector<Scored> kept = bestOfIndex(reader, source, query.text, limit);
    std::vector<Ranked> best = keptRows<Ranked>(reader, source, query.text, kept, query.wholeText);
    // Fewer rows than asked for, although the index gave as many (or, with none at all, maybe
    // gave some): deleted rows took places among the best, and all matches have to be ranked
    // with the table.
    const bool complete =
        best.size() == static_cast<size_t>(limit) || (!best.empty() && kept.size() < static_cast<size_t>(limit));
    if (complete) return best;
  }
  const auto bindText = [&](Statement& s) {
    s.bind(1, query.text);
    return 2;
  };
  return runList<Ranked>(reader, source, source.keywordHead, kKeywordTail, Score::rank, query, bindText, limit);
}

// The k nearest vectors of the source's table: the k nearest of each partition, read at once,
// then the k nearest of those, which are the k nearest of all. Equal distances in row order.
std::vector<Scored> nearestOfIndex(DatabaseReader& reader, const Source& source, const std::vector<uint8_t>& blob,
                                   int k) {
  const std::string sql = "SELECT rowid, distance FROM " + std::string(EmbeddingStore::vectorTable(source.vectors)) +
                          "\n WHERE embedding MATCH ?1 AND k = ?2 AND " +
                          std::string(EmbeddingStore::partitionColumn) + " = ?3";
  std::vector<std::vector<Scored>> found(EmbeddingStore::partitions);
  atOnce(EmbeddingStore::partitions, [&](int partition) {
    reader.read([&](DatabaseConnection& connection) {
      Statement statement = connection.prepare(sql);
      statement.bindAll(blob, static_cast<int64_t>(k), static_cast<int64_t>(partition));
      while (statement.step()) {
        found[static_cast<size_t>(partition)].push_back(Scored{statement.get<int64_t>(0), statement.get<double>(1)});
      }
    });
  });
  return bestOf(std::move(found), k);
}

// As one statement over the whole table would find them: the k nearest vectors first, then
// their rows, without the deleted ones and those outside the time and app filters.
template <class Ranked>
std::vector<Ranked> semanticList(DatabaseReader& reader, const Source& source, const std::vector<uint8_t>& blob, int k,
                                 const SearchQuery& query) {
  const bool partitioned = reader.read(
      [&](DatabaseConnection& connection) { return EmbeddingStore::isPartitioned(source.vectors, connection); });
  if (!partitioned) {
    // A table from before the partitions, until the embedding store makes it anew.
    const auto bindVector = [&](Statement& s) {
      s.bind(1, blob);
      s.bind(2, static_cast<int64_t>(k));
      return 3;
    };
    return runList<Ranked>(reader, source, source.semanticHead, kSemanticTail, Score::dist, query, bindVector,
                           std::nullopt);
  }
  const std::vector<Scored> nearest = nearestOfIndex(reader, source, blob, k);
  if (nearest.empty()) return {};
  const std::string ids = idList(nearest);
  const auto bindIds = [&](Statement& s) {
    s.bind(1, ids);
    return 2;
  };
  return inKeptOrder(source, nearest,
                     runList<Ranked>(reader, source, source.semanticNearest, "", Score::dist, query, bindIds,
                                     std::nullopt));
}

}  // namespace

std::vector<SearchService::Ranked> SearchService::keywordScreen(const SearchQuery& query) const {
  return keywordList<Ranked>(*reader_, kScreen, query);
}

std::vector<SearchService::Ranked> SearchService::keywordAudio(const SearchQuery& query) const {
  return keywordList<Ranked>(*reader_, kAudio, query);
}

std::vector<SearchService::Ranked> SearchService::keywordSummary(const SearchQuery& query) const {
  return keywordList<Ranked>(*reader_, kSummary, query);
}

std::vector<SearchService::Ranked> SearchService::semanticScreen(const std::vector<uint8_t>& blob, int k,
                                                                 const SearchQuery& query) const {
  return semanticList<Ranked>(*reader_, kScreen, blob, k, query);
}

std::vector<SearchService::Ranked> SearchService::semanticAudio(const std::vector<uint8_t>& blob, int k,
                                                                const SearchQuery& query) const {
  return semanticList<Ranked>(*reader_, kAudio, blob, k, query);
}

std::vector<SearchService::Ranked> SearchService::semanticSummary(const std::vector<uint8_t>& blob, int k,
                                                                  const SearchQuery& query) const {
  return semanticList<Ranked>(*reader_, kSummary, blob, k, query);
}

std::vector<SearchService::Ranked> SearchService::keywordRanked(const SearchQuery& query) const {
  if (isBlank(query.text)) return {};
  std::vector<Ranked> candidates;
  // An unfiltered one-phrase list already spreads over several connections; any other list is
  // one statement, and each list is a read of its own, so the transcripts and summaries are then
  // read beside the screen text. The lists still join in their order.
  const bool listsSpread = isSinglePhrase(query.text) && !query.since && !query.until;
  if (query.appBundleID) {
    candidates = keywordScreen(query);
  } else {
    std::vector<Ranked> others;  // transcripts, then summaries
    const auto readOthers = [&] {
      others = keywordAudio(query);
      append(others, keywordSummary(query));
    };
    if (listsSpread) {
      candidates = keywordScreen(query);
      readOthers();
    } else {
      atOnce(2, [&](int list) {
        if (list == 0) {
          candidates = keywordScreen(query);
        } else {
          readOthers();
        }
      });
    }
    append(candidates, std::move(others));
  }
  stableSortByRank(candidates);
  candidates.resize(std::min(candidates.size(), static_cast<size_t>(clampedLimit(query.limit))));
  return candidates;
}

std::vector<SearchService::Ranked> SearchService::semanticRanked(const SearchQuery& query) const {
  if (!embedder_) return {};
  const std::vector<float> vector = embedder_->embed(query.semanticText.value_or(query.text));
  const std::vector<uint8_t> blob = VectorMath::blob(vector);
  const int limit = clampedLimit(query.limit);
  const int k = std::min(std::max(5 * limit, 50), maxNeighbours);
  std::vector<Ranked> candidates = semanticScreen(blob, k, query);
  if (!query.appBundleID) {
    append(candidates, semanticAudio(blob, k, query));
    append(candidates, semanticSummary(blob, k, query));
  }
  stableSortByRank(candidates);
  candidates.resize(std::min(candidates.size(), static_cast<size_t>(limit)));
  return candidates;
}

std::vector<SearchHit> SearchService::hybrid(const SearchQuery& query) const {
  const int limit = clampedLimit(query.limit);
  SearchQuery widened = query;
  widened.limit = std::max(4 * limit, 40);
  const std::vector<Ranked> keyword = keywordRanked(widened);
  const std::vector<Ranked> semantic = semanticRanked(widened);

  struct Fused {
    double score = 0;
    const SearchHit* hit = nullptr;
  };
  std::unordered_map<std::string, size_t> slotOfKey;
  std::vector<Fused> fused;  // in order of first appearance: keyword list first
  for (const std::vector<Ranked>* list : {&keyword, &semantic}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const Ranked& entry = (*list)[i];
      const auto [slot, isNew] = slotOfKey.try_emplace(entry.key, fused.size());
      if (isNew) fused.push_back(Fused{0, &entry.hit});
      fused[slot->second].score += 1.0 / (rrfConstant + static_cast<double>(i + 1));
    }
  }
  // Equal scores keep the order of first appearance.
  std::stable_sort(fused.begin(), fused.end(), [](const Fused& a, const Fused& b) { return a.score > b.score; });
  std::vector<SearchHit> hits;
  for (size_t i = 0; i < fused.size() && i < static_cast<size_t>(limit); ++i) {
    SearchHit hit = *fused[i].hit;
    hit.rank = -fused[i].score;
    hits.push_back(std::move(hit));
  }
  return hits;
}

bool SearchService::canSearchByMeaning(const SearchQuery& query) const {
  if (!embedder_) return false;
  std::vector<std::string> tables{"vec_ocr"};
  if (!query.appBundleID) tables.insert(tables.end(), {"vec_transcript", "vec_summary"});
  const bool vectorsExist = reader_->read([&](DatabaseConnection& connection) {
    return std::all_of(tables.begin(), tables.end(), [&](const std::string& table) {
      Statement exists = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
      exists.bind(1, table);
      return exists.step();
    });
  });
  // Asked last: an engine that loads its model on first use loads it only for a store that has
  // vectors to compare with.
  return vectorsExist && embedder_->available();
}

std::vector<SearchHit> SearchService::search(const SearchQuery& query) const {
  const auto hitsOf = [](std::vector<Ranked> ranked) {
    std::vector<SearchHit> hits;
    hits.reserve(ranked.size());
    for (Ranked& entry : ranked) hits.push_back(std::move(entry.hit));
    return hits;
  };
  switch (query.mode) {
    case SearchMode::keyword:
      return hitsOf(keywordRanked(query));
    case SearchMode::semantic:
      return hitsOf(canSearchByMeaning(query) ? semanticRanked(query) : keywordRanked(query));
    case SearchMode::hybrid:
      return canSearchByMeaning(query) ? hybrid(query) : hitsOf(keywordRanked(query));
  }
  return {};
}

}  // namespace orlume
