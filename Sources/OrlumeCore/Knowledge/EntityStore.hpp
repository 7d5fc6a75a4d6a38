// The bookkeeping of enrichment over the two text tables that carry entities, screen text
// ("ocr_observation") and transcript utterances ("transcript"): which rows still wait, the text
// and capture times of one, and the commit that stores its entities and mentions and stamps
// the row's enriched_at in one write transaction. Holds no mutable state: any thread. Every
// operation throws the database's errors unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/PersonAgreement.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class EntityStore {
 public:
  // Iteration order: ocr, then transcript.
  enum class Source { ocr, transcript };
  static const std::vector<Source>& allSources();
  // The table name: "ocr_observation" or "transcript"; also the mentions' source_table.
  static std::string_view tableName(Source source);
  static std::optional<Source> sourceFromTableName(std::string_view table);

  struct SourceRow {
    std::string text;
    int64_t monotonic = 0;
    int64_t wallclock = 0;
    int64_t tz = 0;
    bool operator==(const SourceRow&) const = default;
  };

  using Clock = std::function<int64_t()>;
  // The default clock: the capture clock's wall-clock nanoseconds.
  static Clock defaultClock();

  explicit EntityStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now = defaultClock());

  // Up to `limit` ids of live, unenriched rows of the table, smallest (oldest) first, only ids
  // above `after` when it is given.
  std::vector<int64_t> unenriched(Source source, int64_t limit, std::optional<int64_t> after = std::nullopt) const;
  // The row when it exists, is live and is not yet enriched.
  std::optional<SourceRow> loadUnenriched(Source source, int64_t id) const;
  // The kind of the live person, organisation or place stored under the canonical name, the
  // most mentioned one when several kinds are, save that a person outweighs a place of the same
  // name however often that was seen (a place of a person's name was most likely told by its
  // last word alone, "Hanne Park", a person only by evidence); a person when none is but the name of two words
  // or more is read one letter apart from the one person personMisread finds; nothing otherwise.
  std::optional<EntityKind> knownNameKind(std::string_view nameNorm) const;
  // Reads `now` once, then in one write transaction: nothing when the row is gone, deleted or
  // already enriched (returns 0); otherwise finds or creates each named entity (a person not
  // found under its own name joins the one live person whose name agrees with it, see
  // personNamesAgree, a full name before a lone given name, and is created when none or several
  // people do; agreeing names that all agree with each other are one person, the most mentioned
  // of them; a name of two words or more that agrees with no one joins the one person it is read
  // one letter apart from, see personMisread; a lone word that agrees with no one joins the one
  // person whose name ends in it, see personByFamilyName; when the new name writes that person's name more completely, see
  // isMoreCompletePersonName, the person takes it as its name key; a place not found under its
  // own name joins the live place whose name agrees with it, see placeNamesAgree, on the same
  // terms), records each new mention and raises its entity's count, shows a person or a place by
  // the spelling seen most (showMostSeenSpelling), and stamps the row's enriched_at (also for an
  // empty list).
  // Returns the number of mention rows inserted.
  int64_t commit(Source source, int64_t id, const SourceRow& row, const std::vector<ExtractedEntity>& entities) const;

  const std::shared_ptr<DatabaseWriter>& dbPool() const { return dbPool_; }
  const Clock& now() const { return now_; }

 private:
  // The one live person entity whose canonical name agrees with `nameNorm`, if exactly one does.
  static std::optional<int64_t> samePerson(DatabaseConnection& c, const std::string& nameNorm);
  // Of persons that agree with one name: the one they stand for, nothing when they are several.
  static std::optional<int64_t> onePerson(const std::vector<AgreeingPerson>& agreeing);
  // The one live place whose canonical name agrees with `nameNorm`, the most mentioned of places
  // that all agree with each other; nothing when none does or two that do not agree do.
  static std::optional<int64_t> samePlace(DatabaseConnection& c, const std::string& nameNorm);
  // Renames the person to `name` when it is a more complete form of its canonical name.
  static void showMoreCompleteName(DatabaseConnection& c, int64_t personId, const std::string& name,
                                   const std::string& nameNorm);
  // Shows the person or place by the spelling its latest mentionsToWeigh mentions show most,
  // read back from their rows with white space as single spaces, ties going to the spelling seen
  // first; for a person, spellings less complete than its name key (a cut family name, an
  // initial, a lone given or family name) and spellings with a small first letter are not
  // candidates. A person's key, its most complete name,
  // stays; a place's key follows the shown name where no other place holds that key. Nothing is
  // read when `seen`, the spelling just recorded, is the one shown already or one that is no
  // candidate.
  static void showMostSeenSpelling(DatabaseConnection& c, int64_t entityId, EntityKind kind, const std::string& seen);
  static constexpr int64_t mentionsToWeigh = 500;
  // For a name that starts with an initial: the one live person stored under a lone given name
  // whose recent mentions show a full name that agrees with it. `low` and `high` bound the
  // names that start with the same character.
  static std::optional<int64_t> personSeenInFull(DatabaseConnection& c, const std::string& nameNorm,
                                                 const std::string& low, const std::string& high);
  // For a name of two words or more that agrees with no one: the one live person whose name it
  // is read one letter apart from, see personMisread in the source.
  static std::optional<int64_t> personMisread(DatabaseConnection& c, const std::string& nameNorm);
  // For a lone word that agrees with no one: the one live person (or agreeing spellings of one)
  // whose name of two words or more ends in it; nothing when none or two people do.
  static std::optional<int64_t> personByFamilyName(DatabaseConnection& c, const std::string& nameNorm);
  // A known person is seen this often before a reading one letter apart from the name, with
  // letters recognition does not confuse, counts as a misreading of it.
  static constexpr int64_t misreadAgainstMentions = 10;

  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
};

}  // namespace orlume
