// Answers one SearchQuery with hits drawn from screen text, transcripts and summaries, in rank
// order (lowest first): keyword search over the FTS5 tables with bm25, semantic search over the
// sqlite-vec tables, or both fused by reciprocal rank. Only reads. Immutable once built, so one
// service may serve several threads; each list runs in its own reads on the reader, some of them
// at once on several of its connections (the partitions of a vector table, the row ranges of a
// frequent word).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Search/SearchHit.hpp"
#include "OrlumeCore/Search/SearchQuery.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class SearchService {
 public:
  // The most hits one search returns; a larger limit is read as this.
  static constexpr int maxLimit = 1000;
  // The most neighbours sqlite-vec hands out for one vector query.
  static constexpr int maxNeighbours = 4096;
  // The constant of reciprocal-rank fusion: a row at 1-based position p of a list scores
  // 1 / (rrfConstant + p).
  static constexpr int rrfConstant = 60;

  // Without an embedder (or before the vector tables exist, or when the embedder's model cannot
  // be loaded) semantic and hybrid searches run as keyword searches, silently.
  SearchService(std::shared_ptr<DatabaseReader> reader, std::shared_ptr<const EmbeddingEngine> embedder);

  // The hits, best first, at most the query's limit. A keyword text that holds only white space
  // finds nothing. Throws DatabaseError (a MATCH expression FTS5 rejects included) and whatever
  // the embedder throws; nothing partial is returned.
  std::vector<SearchHit> search(const SearchQuery& query) const;

 private:
  struct Ranked {
    SearchHit hit;
    std::string key;  // "screen:<id>", "audio:<id>", "summary:<id>"
  };

  std::vector<Ranked> keywordScreen(const SearchQuery& query) const;
  std::vector<Ranked> keywordAudio(const SearchQuery& query) const;
  std::vector<Ranked> keywordSummary(const SearchQuery& query) const;
  std::vector<Ranked> semanticScreen(const std::vector<uint8_t>& blob, int k, const SearchQuery& query) const;
  std::vector<Ranked> semanticAudio(const std::vector<uint8_t>& blob, int k, const SearchQuery& query) const;
  std::vector<Ranked> semanticSummary(const std::vector<uint8_t>& blob, int k, const SearchQuery& query) const;
  std::vector<Ranked> keywordRanked(const SearchQuery& query) const;
  std::vector<Ranked> semanticRanked(const SearchQuery& query) const;
  std::vector<SearchHit> hybrid(const SearchQuery& query) const;

  // Whether the vector tables the query would read exist and the embedder is there and able.
  bool canSearchByMeaning(const SearchQuery& query) const;

  std::shared_ptr<DatabaseReader> reader_;
  std::shared_ptr<const EmbeddingEngine> embedder_;
};

}  // namespace orlume
