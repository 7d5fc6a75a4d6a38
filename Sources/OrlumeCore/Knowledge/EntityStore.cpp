#include "OrlumeCore/Knowledge/EntityStore.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Knowledge/Lexicon.hpp"
#include "OrlumeCore/Knowledge/PersonAgreement.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

const std::vector<EntityStore::Source>& EntityStore::allSources() {
  static const std::vector<Source> sources{Source::ocr, Source::transcript};
  return sources;
}

std::string_view EntityStore::tableName(Source source) {
  return source == Source::ocr ? "ocr_observation" : "transcript";
}

std::optional<EntityStore::Source> EntityStore::sourceFromTableName(std::string_view table) {
  for (const Source source : allSources()) {
    if (tableName(source) == table) return source;
  }
  return std::nullopt;
}

EntityStore::Clock EntityStore::defaultClock() {
  return [] { return CaptureClock::now().wallclockNanos; };
}

EntityStore::EntityStore(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(std::move(now)) {}

std::vector<int64_t> EntityStore::unenriched(Source source, int64_t limit, std::optional<int64_t> after) const {
  // The table name is one of two fixed words, never outside input.
  const std::string sql = "SELECT id FROM " + std::string(tableName(source)) +
                          "\nWHERE enriched_at IS NULL AND deleted_at IS NULL AND id > ?\nORDER BY id LIMIT ?";
  return dbPool_->read([&](DatabaseConnection& c) {
    std::vector<int64_t> ids;
    Statement& statement = c.cachedStatement(sql);
    Statement::ResetGuard reset{statement};
    statement.bindAll(after.value_or(INT64_MIN), limit < 0 ? int64_t{0} : limit);
    while (statement.step()) ids.push_back(statement.get<int64_t>(0));
    return ids;
  });
}

std::optional<EntityStore::SourceRow> EntityStore::loadUnenriched(Source source, int64_t id) const {
  const std::string sql = "SELECT text, captured_monotonic, captured_wallclock, tz_offset\nFROM " +
                          std::string(tableName(source)) +
                          "\nWHERE id = ? AND enriched_at IS NULL AND deleted_at IS NULL";
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<SourceRow> {
    Statement& statement = c.cachedStatement(sql);
    Statement::ResetGuard reset{statement};
    statement.bindAll(id);
    if (!statement.step()) return std::nullopt;
    return SourceRow{statement.get<std::string>(0), statement.get<int64_t>(1), statement.get<int64_t>(2),
                     statement.get<int64_t>(3)};
  });
}

std::optional<int64_t> EntityStore::onePerson(const std::vector<AgreeingPerson>& agreeing) {
  // Names that all agree with each other are one person's, kept apart only because they were
  // stored before the rule joined them ("beatriz almagro", "beatriz almagrff"): the most
  // mentioned of them is that person. Two names that do not agree are two people: no one.
  for (size_t i = 0; i < agreeing.size(); ++i) {
    for (size_t j = i + 1; j < agreeing.size(); ++j) {
      if (!personNamesAgree(agreeing[i].nameNorm, agreeing[j].nameNorm)) return std::nullopt;
    }
  }
  const auto most = std::max_element(agreeing.begin(), agreeing.end(), [](const auto& a, const auto& b) {
    return a.mentionCount != b.mentionCount ? a.mentionCount < b.mentionCount : a.id > b.id;
  });
  return most == agreeing.end() ? std::nullopt : std::optional<int64_t>(most->id);
}

std::optional<EntityKind> EntityStore::knownNameKind(std::string_view nameNorm) const {
  return dbPool_->read([&](DatabaseConnection& c) -> std::optional<EntityKind> {
    Statement& statement = c.cachedStatement(
        "SELECT kind FROM entity\n"
        "WHERE kind IN ('person', 'organization', 'place') AND name_norm = ? AND deleted_at IS NULL\n"
        "ORDER BY mention_count DESC, id");
    Statement::ResetGuard reset{statement};
    statement.bindAll(std::string(nameNorm));
    std::optional<EntityKind> most;
    while (statement.step()) {
      const std::optional<EntityKind> kind = entityKindFromString(statement.get<std::string>(0));
      if (!most) most = kind;
      if (most == EntityKind::place && kind == EntityKind::person) return kind;
    }
    if (most) return most;
    // "Ingrld Solberg signed the form": a reading the store would join to a known person, as a
    // misreading of that person's name, is that person's name wherever it stands in a sentence.
    if (personMisread(c, std::string(nameNorm))) return EntityKind::person;
    return std::nullopt;
  });
}

std::optional<int64_t> EntityStore::samePerson(DatabaseConnection& c, const std::string& nameNorm) {
  // A full name that agrees says more than a lone given name: "helga sorensen" joins
  // "h. sorensen" rather than "helga" when both exist. Within each group the match must be unique.
  std::vector<AgreeingPerson> fullNames, loneNames;
  for (AgreeingPerson& person : personsAgreeingWith(c, nameNorm)) {
    (person.nameNorm.find(' ') == std::string::npos ? loneNames : fullNames).push_back(std::move(person));
  }
  if (!fullNames.empty()) return onePerson(fullNames);
  if (!loneNames.empty()) return onePerson(loneNames);
  const std::string low = firstCharacter(nameNorm);
  if (low.empty()) return std::nullopt;
  std::string high = low;
  high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);  // never 0xFF in UTF-8
  if (const std::optional<int64_t> seen = personSeenInFull(c, nameNorm, low, high)) return seen;
  if (const std::optional<int64_t> misread = personMisread(c, nameNorm)) return misread;
  return personByFamilyName(c, nameNorm);
}

namespace {

// A lone family name is told from a piece of a word from this many characters on.
constexpr int64_t kLeastFamilyName = 3;

// The words of the name lists (given and family names), lower case.
const std::unordered_set<std::string>& listedNameWords() {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> all;
    for (const char* file : {"given-names.txt", "family-names.txt"}) {
      for (const std::string& entry : lexiconEntries(file)) all.insert(normalizeEntityName(entry));
    }
    return all;
  }();
  return words;
}

// The given names of the lists, lower case.
const std::unordered_set<std::string>& listedGivenNames() {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> all;
    for (const std::string& entry : lexiconEntries("given-names.txt")) all.insert(normalizeEntityName(entry));
    return all;
  }();
  return words;
}

// `seen` is `key` written less completely: a cut or initialled form, a lone given name, or the
// family name alone ("solberg" of "ingrid solberg").
bool isShortenedPersonName(std::string_view key, std::string_view seen) {
  if (isMoreCompletePersonName(key, seen)) return true;
  const size_t space = key.rfind(' ');
  return space != std::string_view::npos && seen.find(' ') == std::string_view::npos && key.substr(space + 1) == seen;
}

}  // namespace

std::optional<int64_t> EntityStore::personMisread(DatabaseConnection& c, const std::string& nameNorm) {
  // "lngrid solvang" beside "ingrid solvang": a name read one letter apart from a known person's,
  // its other words the same, is that person's misread where the letters are ones recognition
  // confuses ("l" for "i", a thin letter lost), or where the person is seen so often that one
  // sighting of a second person of almost that name is the less likely reading. A word the name
  // lists know is a name read right: "Ivar Berg" is not "Ivan Berg", however often Ivan is seen.
  std::optional<int64_t> match;
  for (const MisreadPerson& misread : personsOneLetterFrom(c, nameNorm)) {
    if (listedNameWords().contains(misread.readWord)) continue;
    if (misread.slip != LetterSlip::confusable && misread.person.mentionCount < misreadAgainstMentions) continue;
    if (match && *match != misread.person.id) return std::nullopt;  // two people it may be: neither
    match = misread.person.id;
  }
  return match;
}

std::optional<int64_t> EntityStore::personByFamilyName(DatabaseConnection& c, const std::string& nameNorm) {
  // "Solberg" read after a listing's columns, the given name before it lost among them, beside the
  // known "Ingrid Solberg": a lone word that is the family name of one person (or of stored
  // spellings of one) is that person, never a new person of one word. Of two people it is neither.
  // A given name of the lists alone is someone's first name, told by the rule above.
  if (nameNorm.find(' ') != std::string::npos || graphemeCount(nameNorm) < kLeastFamilyName ||
      listedGivenNames().contains(nameNorm)) {
    return std::nullopt;
  }
  std::vector<AgreeingPerson> bearers;
  c.forEach(
      "SELECT id, name_norm, mention_count FROM entity\n"
      "WHERE kind = 'person' AND deleted_at IS NULL AND instr(name_norm, ' ') > 0\n"
      "  AND substr(name_norm, length(name_norm) - length(?1)) = ' ' || ?1\n"
      "ORDER BY name_norm",
      [&](Statement& r) { bearers.push_back({r.get<int64_t>(0), r.get<std::string>(1), r.get<int64_t>(2)}); }, nameNorm);
  return onePerson(bearers);
}

std::optional<int64_t> EntityStore::samePlace(DatabaseConnection& c, const std::string& nameNorm) {
  // The recogniser reads one town's name in several ways ("Tromsø", "Tromso", "Troms@"); every
  // reading that agrees starts with the same character, one range of the (kind, name_norm) index.
  const std::vector<AgreeingPerson> agreeing = entitiesAgreeingWith(c, "place", nameNorm, placeNamesAgree);
  // Readings stored apart before they were joined are one place when they all agree.
  for (size_t i = 0; i < agreeing.size(); ++i) {
    for (size_t j = i + 1; j < agreeing.size(); ++j) {
      if (!placeNamesAgree(agreeing[i].nameNorm, agreeing[j].nameNorm)) return std::nullopt;
    }
  }
  const auto most = std::max_element(agreeing.begin(), agreeing.end(), [](const auto& a, const auto& b) {
    return a.mentionCount != b.mentionCount ? a.mentionCount < b.mentionCount : a.id > b.id;
  });
  return most == agreeing.end() ? std::nullopt : std::optional<int64_t>(most->id);
}

std::optional<int64_t> EntityStore::personSeenInFull(DatabaseConnection& c, const std::string& nameNorm,
                                                     const std::string& low, const std::string& high) {
  // "h. sorensen" agrees with no stored name, but a person stored as "helga" may have been seen
  // in full ("Helga Sorensen") since: its latest mentions, read back from their rows, say so.
  const size_t firstSpace = nameNorm.find(' ');
  if (firstSpace == std::string::npos) return std::nullopt;
  std::string_view firstWord = std::string_view(nameNorm).substr(0, firstSpace);
  if (firstWord.ends_with('.')) firstWord.remove_suffix(1);
  const icu::UnicodeString initial =
      icu::UnicodeString::fromUTF8(icu::StringPiece(firstWord.data(), static_cast<int32_t>(firstWord.size())));
  if (initial.countChar32() != 1 || !u_isalpha(initial.char32At(0))) return std::nullopt;  // no initial first
  std::vector<int64_t> lone;
  c.forEach(
      "SELECT id FROM entity\n"
      "WHERE kind = 'person' AND name_norm >= ? AND name_norm < ? AND deleted_at IS NULL AND instr(name_norm, ' ') = 0",
      [&](Statement& r) { lone.push_back(r.get<int64_t>(0)); }, low, high);
  std::optional<int64_t> match;
  for (const int64_t entityId : lone) {
    bool agrees = false;
    c.forEach(
        "SELECT source_table, source_id, char_start, char_len FROM entity_mention\n"
        "WHERE entity_id = ? AND deleted_at IS NULL AND char_start IS NOT NULL AND char_len IS NOT NULL\n"
        "ORDER BY id DESC LIMIT 20",
        [&](Statement& r) {
          if (agrees) return;
          // Only the two fixed table names are ever read.
          const std::optional<Source> source = sourceFromTableName(r.get<std::string>(0));
          if (!source) return;
          const std::optional<std::string> text = c.scalar<std::string>(
              "SELECT text FROM " + std::string(tableName(*source)) + " WHERE id = ?", r.get<int64_t>(1));
          if (!text) return;
          const icu::UnicodeString units = icu::UnicodeString::fromUTF8(*text);
          const auto start = static_cast<int32_t>(r.get<int64_t>(2));
          const auto length = static_cast<int32_t>(r.get<int64_t>(3));
          if (start < 0 || length <= 0 || start + length > units.length()) return;
          std::string surface;
          units.tempSubString(start, length).toUTF8String(surface);
          const std::string seen = normalizeEntityName(surface);
          agrees = seen.find(' ') != std::string::npos && personNamesAgree(nameNorm, seen);
        },
        entityId);
    if (!agrees) continue;
    if (match) return std::nullopt;  // two people seen in full this way: nobody in particular
    match = entityId;
  }
  return match;
}

void EntityStore::showMoreCompleteName(DatabaseConnection& c, int64_t personId, const std::string& name,
                                       const std::string& nameNorm) {
  // The first sighting may have been cut by a window's edge ("Beatriz Almagr") or written with an
  // initial: the person is shown, and found by the filter, under the most complete form seen.
  // No row holds this canonical name yet (the lookup before found none, removed rows included),
  // so the unique name stays unique.
  const std::optional<std::string> shown = c.scalar<std::string>("SELECT name_norm FROM entity WHERE id = ?", personId);
  if (!shown || !isMoreCompletePersonName(nameNorm, *shown)) return;
  c.execute("UPDATE entity SET name = ?, name_norm = ? WHERE id = ?", name, nameNorm, personId);
}

void EntityStore::showMostSeenSpelling(DatabaseConnection& c, int64_t entityId, EntityKind kind,
                                       const std::string& seen) {
  // A misreading seen first ("Lindqvisf", "Troms@") must not stay the name a person or a place is
  // shown by when the name is read right every time after: the mentions vote.
  const bool person = kind == EntityKind::person;
  std::optional<std::string> shown, key;
  {
    Statement& statement = c.cachedStatement("SELECT name, name_norm FROM entity WHERE id = ?");
    Statement::ResetGuard reset{statement};
    statement.bindAll(entityId);
    if (statement.step()) {
      shown = statement.get<std::string>(0);
      key = statement.get<std::string>(1);
    }
  }
  if (!shown || seen == *shown || spacedEntityName(seen) == *shown) return;
  // A cut or shortened form of a person's name takes no part in the vote, so it changes nothing of it.
  if (!key || (person && (isShortenedPersonName(*key, normalizeEntityName(seen)) ||
                          u_islower(icu::UnicodeString::fromUTF8(seen).char32At(0))))) {
    return;
  }
  struct Tally {
    int64_t count = 0;
    int64_t firstMention = 0;
  };
  std::map<std::string, Tally> tallies;
  std::map<std::pair<std::string, int64_t>, std::optional<icu::UnicodeString>> texts;
  c.forEach(
      "SELECT id, source_table, source_id, char_start, char_len FROM entity_mention\n"
      "WHERE entity_id = ? AND deleted_at IS NULL AND char_start IS NOT NULL AND char_len IS NOT NULL\n"
      "ORDER BY id DESC LIMIT ?",
      [&](Statement& r) {
        const std::string table = r.get<std::string>(1);
        const int64_t sourceId = r.get<int64_t>(2);
        // Only the two fixed table names are ever read.
        const std::optional<Source> source = sourceFromTableName(table);
        if (!source) return;
        auto [text, added] = texts.try_emplace({table, sourceId});
        if (added) {
          const std::optional<std::string> read = c.scalar<std::string>(
              "SELECT text FROM " + std::string(tableName(*source)) + " WHERE id = ?", sourceId);
          if (read) text->second = icu::UnicodeString::fromUTF8(*read);
        }
        if (!text->second) return;
        const auto start = static_cast<int32_t>(r.get<int64_t>(3));
        const auto length = static_cast<int32_t>(r.get<int64_t>(4));
        if (start < 0 || length <= 0 || start + length > text->second->length()) return;
        std::string surface;
        text->second->tempSubString(start, length).toUTF8String(surface);
        std::string spelt = spacedEntityName(surface);
        // A cut or shortened form of the name is never the name it is shown by.
        if (spelt.empty() || (person && isShortenedPersonName(*key, normalizeEntityName(spelt)))) return;
        // Nor is a person's name read with a small first letter (a capital misread, a first name
        // with a letter of the window beneath glued to it): no one writes a name so.
        if (person && u_islower(icu::UnicodeString::fromUTF8(spelt).char32At(0))) return;
        Tally& tally = tallies[std::move(spelt)];
        ++tally.count;
        tally.firstMention = r.get<int64_t>(0);  // read newest first: the last one read is the first seen
      },
      entityId, mentionsToWeigh);
  const auto most = std::max_element(tallies.begin(), tallies.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count < b.second.count
                                            : a.second.firstMention > b.second.firstMention;
  });
  if (most == tallies.end() || most->first == *shown) return;
  c.execute("UPDATE entity SET name = ? WHERE id = ?", most->first, entityId);
  // A place is looked up by the name a question or a filter writes, the one seen most; its
  // readings find it by agreement. Its key follows the shown name unless another row holds it.
  if (person) return;
  const std::string mostKey = normalizeEntityName(most->first);
  if (mostKey == *key || c.scalar<int64_t>("SELECT 1 FROM entity WHERE kind = 'place' AND name_norm = ?", mostKey)) return;
  c.execute("UPDATE entity SET name_norm = ? WHERE id = ?", mostKey, entityId);
}

int64_t EntityStore::commit(Source source, int64_t id, const SourceRow& row,
                            const std::vector<ExtractedEntity>& entities) const {
  const int64_t stamp = now_();
  const std::string table(tableName(source));
  const std::string guardSql = "SELECT 1 FROM " + table + "\nWHERE id = ? AND enriched_at IS NULL AND deleted_at IS NULL";
  const std::string stampSql = "UPDATE " + table + " SET enriched_at = ? WHERE id = ?";
  return dbPool_->write([&](DatabaseConnection& c) -> int64_t {
    // Another commit of the same row, or its deletion, may have come first.
    if (!c.scalar<int64_t>(guardSql, id)) return 0;
    int64_t inserted = 0;
    for (const ExtractedEntity& entity : entities) {
      const std::string nameNorm = normalizeEntityName(entity.name);
      if (nameNorm.empty()) continue;
      const std::string kind(toString(entity.kind));
      std::optional<int64_t> found =
          c.scalar<int64_t>("SELECT id FROM entity WHERE kind = ? AND name_norm = ?", kind, nameNorm);
      if (!found && entity.kind == EntityKind::person) {
        found = samePerson(c, nameNorm);
        if (found) showMoreCompleteName(c, *found, entity.name, nameNorm);
      }
      if (!found && entity.kind == EntityKind::place) found = samePlace(c, nameNorm);
      int64_t entityId = 0;
      if (!found) {
        c.execute(
            "INSERT INTO entity\n"
            "  (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, mention_count)\n"
            "VALUES (?, ?, ?, ?, ?, ?, 0)",
            kind, entity.name, nameNorm, row.wallclock, row.wallclock, row.tz);
        entityId = c.lastInsertRowId();
      } else {
        entityId = *found;
        c.execute(
            "UPDATE entity SET\n"
            "  first_seen_wallclock = MIN(first_seen_wallclock, ?),\n"
            "  last_seen_wallclock  = MAX(last_seen_wallclock, ?)\n"
            "WHERE id = ?",
            row.wallclock, row.wallclock, entityId);
      }
      c.execute(
          "INSERT OR IGNORE INTO entity_mention\n"
          "  (entity_id, source_table, source_id, captured_monotonic, captured_wallclock,\n"
          "   tz_offset, char_start, char_len)\n"
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          entityId, table, id, row.monotonic, row.wallclock, row.tz, entity.charStart, entity.charLen);
      if (c.changes() > 0) {
        ++inserted;
        c.execute("UPDATE entity SET mention_count = mention_count + 1 WHERE id = ?", entityId);
        if (entity.kind == EntityKind::person || entity.kind == EntityKind::place) {
          showMostSeenSpelling(c, entityId, entity.kind, entity.name);
        }
      }
    }
    c.execute(stampSql, stamp, id);
    return inserted;
  });
}

}  // namespace orlume
