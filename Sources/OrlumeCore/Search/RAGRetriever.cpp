#include "OrlumeCore/Search/RAGRetriever.hpp"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Knowledge/EntityKind.hpp"
#include "OrlumeCore/Knowledge/PersonAgreement.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Summaries/SummaryRetrieval.hpp"

namespace orlume {

namespace {

const std::set<std::string, std::less<>>& stopWords() {
  static const std::set<std::string, std::less<>> words{
      "the",  "and",  "did",  "was",  "were", "who",  "what", "when",  "where", "why", "how",
      "about", "with", "for", "from", "this", "that", "you",  "your",  "talk",  "talked", "tell",
      "show", "find", "all",  "any",  "are",  "have", "had",  "his",   "her",   "them"};
  return words;
}

constexpr const char* kBrowseScreen =
    "SELECT * FROM ( SELECT o.id, o.moment_id, o.captured_wallclock, o.tz_offset, o.text, o.app_bundle_id, "
    "o.window_title, o.display_id, o.frame_locator, row_number() OVER ( PARTITION BY o.captured_wallclock / "
    "3600000000000 ORDER BY length(o.text) DESC) AS rn FROM ocr_observation o WHERE o.deleted_at IS NULL AND "
    "o.captured_wallclock >= ? AND o.captured_wallclock < ? ) WHERE rn = 1 ORDER BY captured_wallclock DESC LIMIT ?";
constexpr const char* kBrowseTranscript =
    "SELECT t.id, t.audio_segment_id, t.captured_wallclock, t.tz_offset, t.source, t.text FROM transcript t "
    "WHERE t.deleted_at IS NULL AND t.captured_wallclock >= ? AND t.captured_wallclock < ? "
    "ORDER BY t.captured_wallclock DESC LIMIT ?";
constexpr const char* kEntitiesNamed =
    "SELECT id, name, mention_count FROM entity WHERE deleted_at IS NULL AND length(name_norm) >= 3 AND instr(?, name_norm) > 0 "
    "ORDER BY mention_count DESC LIMIT ?";

std::string firstCharacters(std::string_view text, size_t characters) {
  return std::string(text.substr(0, measureGraphemes(text, characters).prefixBytes));
}

std::string capitalised(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// The search's highlight marks go; its ellipses stay.
std::string withoutHighlights(std::string snippet) {
  for (const std::string_view mark : {std::string_view("«"), std::string_view("»")}) {
    for (size_t at = snippet.find(mark); at != std::string::npos; at = snippet.find(mark, at)) {
      snippet.erase(at, mark.size());
    }
  }
  return snippet;
}

Citation::Source sourceOf(SearchHit::Kind kind) {
  switch (kind) {
    case SearchHit::Kind::screen:
      return Citation::Source::screen;
    case SearchHit::Kind::audio:
      return Citation::Source::audio;
    case SearchHit::Kind::summary:
      return Citation::Source::summary;
  }
  return Citation::Source::screen;
}

// A block's text with its runs of white space made one space and its ends trimmed: a screen
// that stayed put is read again and again, and its copies differ at most in line breaks.
std::string sameTextKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  bool space = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !key.empty();
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += c;
  }
  return key;
}

constexpr std::string_view kEllipsis = "\u2026";

ContextBlock hitBlock(int index, const SearchHit& hit) {
  const std::string snippet = withoutHighlights(hit.snippet);
  Citation citation{sourceOf(hit.kind), hit.capturedWallclock, hit.tzOffset, snippet};
  citation.momentId = hit.momentId;
  citation.audioSegmentId = hit.audioSegmentId;
  citation.frameLocator = hit.frameLocator;
  citation.displayId = hit.displayId;
  citation.summaryId = hit.summaryId;
  const std::string lead = hit.kind == SearchHit::Kind::summary
                               ? (hit.summaryPeriod ? capitalised(*hit.summaryPeriod) : std::string("Summary")) +
                                     " summary: "
                               : std::string();
  // The block shows its piece of the stored text, which goes with it, so that outbound
  // redaction cleans the whole text before the piece is cut.
  if (hit.wholeText) {
    if (const auto piece = OutboundRedactor::locate(*hit.wholeText, hit.snippet)) {
      const auto [begin, end] = *piece;
      const std::string_view before = std::string_view(hit.snippet).starts_with(kEllipsis) ? kEllipsis : "";
      const std::string_view after =
          hit.snippet.size() > kEllipsis.size() && std::string_view(hit.snippet).ends_with(kEllipsis) ? kEllipsis : "";
      std::string text = lead + std::string(before) + hit.wholeText->substr(begin, end - begin) + std::string(after);
      ContextBlock block{index, std::move(text), std::move(citation)};
      block.excerpt = ContextBlock::Excerpt{*hit.wholeText, begin, end, lead.size() + before.size()};
      return block;
    }
  }
  return {index, lead + snippet, std::move(citation)};
}

std::string summaryHeader(const Summary& summary) {
  std::string header = capitalised(std::string(toString(summary.period))) + " summary \u2014 " + summary.periodKey;
  // A ratio that is not a number cannot be shown as a percentage; consolidation never stores one.
  if (summary.coverageRatio && std::isfinite(*summary.coverageRatio)) {
    header += " \u00b7 coverage " + std::to_string(static_cast<int64_t>(*summary.coverageRatio * 100)) + "%";
  }
  if (summary.gaps) header += " \u00b7 capture gaps: " + *summary.gaps;
  return header;
}

// Weekly summaries first, then the daily ones no weekly summary covers, each in the order read.
std::vector<Summary> orderedSummaries(std::vector<Summary> summaries) {
  std::vector<Summary> ordered;
  for (const Summary& summary : summaries) {
    if (summary.period == SummaryPeriod::weekly) ordered.push_back(summary);
  }
  const size_t weeklyCount = ordered.size();
  for (Summary& summary : summaries) {
    if (summary.period != SummaryPeriod::daily) continue;
    const bool covered = std::any_of(ordered.begin(), ordered.begin() + static_cast<ptrdiff_t>(weeklyCount),
                                     [&](const Summary& week) {
                                       return summary.startWallclock >= week.startWallclock &&
                                              summary.endWallclock <= week.endWallclock;
                                     });
    if (!covered) ordered.push_back(std::move(summary));
  }
  return ordered;
}

}  // namespace

RAGRetriever::RAGRetriever(SearchService search, std::shared_ptr<DatabaseReader> reader,
                           std::shared_ptr<const KnowledgeGraph> kg)
    : search_(std::move(search)), reader_(std::move(reader)), kg_(std::move(kg)) {}

std::string RAGRetriever::ftsQuery(std::string_view text) {
  const icu::UnicodeString lowered = UnicodeScalars::lowercased(text);
  std::vector<std::string> kept;
  icu::UnicodeString piece;
  const auto finishPiece = [&] {
    if (piece.isEmpty()) return;
    std::string word;
    piece.toUTF8String(word);
    piece.remove();
    if (graphemeCount(word) < 3 || stopWords().contains(word)) return;
    if (std::find(kept.begin(), kept.end(), word) == kept.end()) kept.push_back(std::move(word));
  };
  for (int32_t i = 0; i < lowered.length();) {
    const UChar32 scalar = lowered.char32At(i);
    i += U16_LENGTH(scalar);
    if (UnicodeScalars::isAlphanumeric(scalar)) {
      piece.append(scalar);
    } else {
      finishPiece();
    }
  }
  finishPiece();
  std::string query;
  for (const std::string& word : kept) {
    if (!query.empty()) query += " OR ";
    query += "\"" + word + "\"";
  }
  return query;
}

std::vector<ContextBlock> RAGRetriever::retrieve(std::string_view question, std::optional<int64_t> since,
                                                 std::optional<int64_t> until, int limit, SearchMode mode) const {
  std::vector<ContextBlock> blocks;
  const auto full = [&] { return blocks.size() >= static_cast<size_t>(std::max(limit, 0)); };
  // A text already taken adds nothing for the model and shows as a repeated source to the user:
  // only its best-ranked copy stays.
  std::set<std::string, std::less<>> takenTexts;
  const auto appendHits = [&](const std::vector<SearchHit>& hits, bool skipSummaries) {
    for (const SearchHit& hit : hits) {
      if (full()) break;
      if (skipSummaries && hit.kind == SearchHit::Kind::summary) continue;
      ContextBlock block = hitBlock(static_cast<int>(blocks.size()) + 1, hit);
      if (!takenTexts.insert(sameTextKey(block.text)).second) continue;
      blocks.push_back(std::move(block));
    }
  };

  bool summariesPresent = false;
  if (since || until) {
    const SummaryRetrieval summaries(reader_);
    for (const Summary& summary : orderedSummaries(summaries.summariesInWindow(
             since.value_or(0), until.value_or(std::numeric_limits<int64_t>::max())))) {
      if (!summary.text || summary.text->empty()) continue;
      Citation citation{Citation::Source::summary, summary.startWallclock, static_cast<int>(summary.tzOffset),
                        firstCharacters(*summary.text, summarySnippetCharacters)};
      citation.summaryId = summary.id;
      const std::string header = summaryHeader(summary) + "\n";
      const std::string shown = firstCharacters(*summary.text, summaryBlockCharacters);
      blocks.push_back({static_cast<int>(blocks.size()) + 1, header + shown, std::move(citation),
                        ContextBlock::Excerpt{*summary.text, 0, shown.size(), header.size()}});
      summariesPresent = true;
      if (full()) return blocks;
    }
  }

  // The keyword half gets an expression of the question's words; the meaning half the question
  // as asked, so that a question of only short or common words is still looked for by meaning.
  const std::string keywordText = ftsQuery(question);
  const bool byMeaning = mode != SearchMode::keyword &&
                         std::any_of(question.begin(), question.end(), [](unsigned char c) { return !std::isspace(c); });
  std::vector<SearchHit> hits;
  if (!keywordText.empty() || byMeaning) {
    hits = search_.search(SearchQuery{.text = keywordText,
                                      .semanticText = std::string(question),
                                      .mode = mode,
                                      .since = since,
                                      .until = until,
                                      .limit = limit,
                                      .wholeText = true});
    appendHits(hits, summariesPresent);
  }

  if (hits.empty() && blocks.empty() && (since || until)) appendHits(windowBrowse(since, until, limit), false);

  if (kg_ && !summariesPresent && !full()) {
    for (const auto& [entityId, name] : entitiesNamedIn(question)) {
      const std::vector<KnowledgeGraph::RelatedEntity> related = kg_->relatedEntities(entityId, maxRelated);
      if (related.empty()) continue;
      std::string names;
      for (const auto& other : related) names += (names.empty() ? "" : ", ") + other.name;
      Citation citation{Citation::Source::episode, related.front().lastObservedWallclock, 0,
                        name + " \u2014 discussed with " + names};
      citation.episodeRef = kg_->firstSharedEpisodeRef(entityId, related.front().entityId);
      blocks.push_back({static_cast<int>(blocks.size()) + 1,
                        "Knowledge graph: \"" + name + "\" co-occurred in your history with " + names + ".",
                        std::move(citation)});
      if (full()) break;
    }
  }
  return blocks;
}

std::vector<SearchHit> RAGRetriever::windowBrowse(std::optional<int64_t> since, std::optional<int64_t> until,
                                                  int limit) const {
  const int64_t lo = since.value_or(0);
  const int64_t hi = until.value_or(std::numeric_limits<int64_t>::max());
  std::vector<SearchHit> hits = reader_->read([&](DatabaseConnection& db) {
    std::vector<SearchHit> read;
    Statement screen = db.prepare(kBrowseScreen);
    screen.bindAll(lo, hi, static_cast<int64_t>(limit));
    while (screen.step()) {
      SearchHit hit;
      hit.kind = SearchHit::Kind::screen;
      hit.capturedWallclock = screen.get<int64_t>("captured_wallclock");
      hit.tzOffset = static_cast<int>(screen.get<int64_t>("tz_offset"));
      hit.wholeText = screen.get<std::string>("text");
      hit.snippet = firstCharacters(*hit.wholeText, browseSnippetCharacters);
      hit.momentId = screen.get<std::optional<int64_t>>("moment_id");
      hit.appBundleId = screen.get<std::optional<std::string>>("app_bundle_id");
      hit.windowTitle = screen.get<std::optional<std::string>>("window_title");
      hit.displayId = screen.get<std::optional<int64_t>>("display_id");
      hit.frameLocator = screen.get<std::optional<std::string>>("frame_locator");
      read.push_back(std::move(hit));
    }
    Statement transcript = db.prepare(kBrowseTranscript);
    transcript.bindAll(lo, hi, static_cast<int64_t>(limit));
    while (transcript.step()) {
      SearchHit hit;
      hit.kind = SearchHit::Kind::audio;
      hit.capturedWallclock = transcript.get<int64_t>("captured_wallclock");
      hit.tzOffset = static_cast<int>(transcript.get<int64_t>("tz_offset"));
      hit.wholeText = transcript.get<std::string>("text");
      hit.snippet = firstCharacters(*hit.wholeText, browseSnippetCharacters);
      hit.audioSegmentId = transcript.get<std::optional<int64_t>>("audio_segment_id");
      hit.audioSource = transcript.get<std::optional<std::string>>("source");
      read.push_back(std::move(hit));
    }
    return read;
  });
  // Newest first; a screen line stays ahead of a transcript line of the same time.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.capturedWallclock > b.capturedWallclock; });
  if (hits.size() > static_cast<size_t>(std::max(limit, 0))) hits.resize(static_cast<size_t>(std::max(limit, 0)));
  return hits;
}

std::vector<std::pair<int64_t, std::string>> RAGRetriever::entitiesNamedIn(std::string_view question) const {
  const std::string normalised = normalizeEntityName(question);
  if (graphemeCount(normalised) < 3) return {};
  struct Named {
    int64_t id = 0;
    std::string name;
    int64_t mentions = 0;
  };
  std::vector<Named> named = reader_->read([&](DatabaseConnection& db) {
    std::vector<Named> found;
    Statement byName = db.prepare(kEntitiesNamed);
    byName.bindAll(normalised, maxEntities);
    while (byName.step()) {
      found.push_back({byName.get<int64_t>(0), byName.get<std::string>(1), byName.get<int64_t>(2)});
    }
    // A person is also named the ways the store joins sightings to them: "Helga" asks about
    // "Helga Sorensen", "H. Sorensen" too.
    const auto isStopWord = [](std::string_view word) { return stopWords().contains(word); };
    for (const AgreeingPerson& person : personsNamedIn(db, question, isStopWord)) {
      if (std::any_of(found.begin(), found.end(), [&](const Named& n) { return n.id == person.id; })) continue;
      if (const auto name = db.scalar<std::string>("SELECT name FROM entity WHERE id = ?", person.id)) {
        found.push_back({person.id, *name, person.mentionCount});
      }
    }
    return found;
  });
  std::stable_sort(named.begin(), named.end(),
                   [](const Named& a, const Named& b) { return a.mentions > b.mentions; });
  std::vector<std::pair<int64_t, std::string>> entities;
  for (Named& entity : named) {
    if (entities.size() == static_cast<size_t>(maxEntities)) break;
    entities.emplace_back(entity.id, std::move(entity.name));
  }
  return entities;
}

}  // namespace orlume
