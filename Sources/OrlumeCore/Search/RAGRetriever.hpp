// Turns a question and an optional time window into the numbered context blocks the language
// model sees: the daily and weekly summaries of the window, search hits for the question, a
// browse of the window when the search finds nothing, and knowledge-graph lines for entities the
// question names. Only reads. Holds shared readers and no state between calls, so one retriever
// may serve several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Search/RAGAnswer.hpp"
#include "OrlumeCore/Search/SearchHit.hpp"
#include "OrlumeCore/Search/SearchQuery.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class RAGRetriever {
 public:
  // What the retriever asks of the knowledge graph. Implementations may be called from any
  // thread and throw the database's errors.
  class KnowledgeGraph {
   public:
    struct RelatedEntity {
      int64_t entityId = 0;
      std::string name;
      int64_t lastObservedWallclock = 0;
      bool operator==(const RelatedEntity&) const = default;
    };
    virtual ~KnowledgeGraph() = default;
    // Up to `limit` entities that share an episode with the entity, the closest first.
    virtual std::vector<RelatedEntity> relatedEntities(int64_t entityId, int64_t limit) const = 0;
    // The reference text of the first episode both entities appear in; nothing when none.
    virtual std::optional<std::string> firstSharedEpisodeRef(int64_t a, int64_t b) const = 0;
  };

  // Characters of a summary's text in its block, and in its citation's snippet.
  static constexpr size_t summaryBlockCharacters = 1200;
  static constexpr size_t summarySnippetCharacters = 220;
  // Characters of a browsed row's text taken as its snippet.
  static constexpr size_t browseSnippetCharacters = 400;
  // Entities looked up in a question, and related entities named per entity.
  static constexpr int64_t maxEntities = 2;
  static constexpr int64_t maxRelated = 5;

  // `kg` absent turns the knowledge-graph lines off.
  RAGRetriever(SearchService search, std::shared_ptr<DatabaseReader> reader,
               std::shared_ptr<const KnowledgeGraph> kg = nullptr);

  // Blocks numbered 1, 2, 3 ... in order, at most `limit` (callers pass a positive limit).
  // `since` is inclusive, `until` exclusive (wall-clock ns). Throws the database's and the
  // search's errors; nothing partial is returned.
  std::vector<ContextBlock> retrieve(std::string_view question, std::optional<int64_t> since,
                                     std::optional<int64_t> until, int limit, SearchMode mode) const;

  // The question as a full-text expression: lower-cased words of at least 3 characters that are
  // not stop words, each once, in double quotes, joined by " OR "; empty when none is left.
  static std::string ftsQuery(std::string_view text);

 private:
  std::vector<SearchHit> windowBrowse(std::optional<int64_t> since, std::optional<int64_t> until, int limit) const;
  // (id, name) of at most maxEntities entities named in the question, most mentioned first: a
  // canonical name found inside the canonical question, or a person whose name agrees with words
  // of it (personsNamedIn).
  std::vector<std::pair<int64_t, std::string>> entitiesNamedIn(std::string_view question) const;

  SearchService search_;
  std::shared_ptr<DatabaseReader> reader_;
  std::shared_ptr<const KnowledgeGraph> kg_;
};

}  // namespace orlume
