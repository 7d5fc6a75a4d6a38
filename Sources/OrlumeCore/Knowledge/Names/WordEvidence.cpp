// What a run's own words say it names: titles, given and family names, organisation and place
// words, and the words shaped like a name that other evidence may tell.
#include "OrlumeCore/Knowledge/Names/Tagging.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::names {

// A run of words without connectors; a run with no evidence is tried again without its first
// word ("Congrats Nora").
// A word that glues letters to digits is no word of a person's name, misread or not: most
// often it is a name's word cut by a window's edge and read together with the next window's
// time or number ("14:02Perpetua", "Lindqv14"; the word breaker keeps only those ending in a
// letter as words). Only an organisation's or a place's words may hold one ("Go2Market
// Partners"); otherwise the words on either side of it are runs of their own.
void Tagging::classifyRun(std::vector<size_t> run) {
  if (gluedToAKnownPerson(run)) return;
  if (std::any_of(run.begin(), run.end(), [this](size_t u) { return isMisread(u); })) {
    classifyAroundMisread(run);
    return;
  }
  classifyWrittenRun(std::move(run));
}

// A run told by its words as written.
void Tagging::classifyWrittenRun(std::vector<size_t> run) {
  const auto glued = std::find_if(run.begin(), run.end(), [this](size_t u) { return isGlued(u); });
  if (glued != run.end()) {
    if (const std::optional<EntityKind> kind = kindByItsWords(run)) {
      emit(*kind, run.front(), run.back());
      return;
    }
    if (glued != run.begin()) classifyWrittenRun(std::vector<size_t>(run.begin(), glued));
    if (glued + 1 != run.end()) classifyWrittenRun(std::vector<size_t>(glued + 1, run.end()));
    return;
  }
  const std::vector<size_t> whole = run;
  while (!run.empty()) {
    if (classifyWhole(run)) return;
    run.erase(run.begin());
  }
  if (!whole.empty()) unresolved_.push_back(whole);
}

std::string Tagging::nameNorm(size_t firstUnit, size_t lastUnit) const {
  return normalizeEntityName(
      text_.utf8(tokens_[units_[firstUnit].first].start, tokens_[units_[lastUnit].last].end));
}

bool Tagging::classifyWhole(const std::vector<size_t>& run) {
  const size_t n = run.size();
  const size_t first = run.front(), last = run.back();
  if (isHonorific(first)) {
    if (n < 2) return false;
    // "General Commands Manual", "General Motors": a title heads a person's name only where a
    // word after it is written as names are; everyday words alone after it are a heading's (a
    // given name or an initial after it makes a person's name without the title too).
    if (std::none_of(run.begin() + 1, run.end(), [this](size_t u) { return isNameShaped(u) || isFamilyName(u); })) {
      return false;
    }
    emit(EntityKind::person, run[1], last);
    return true;
  }
  if (n == 1 && units_[first].gazetteer) {
    EntityKind kind = *units_[first].gazetteer;
    // "Jordan", "Georgia": a person unless a place cue comes before.
    if (kind == EntityKind::place && isGivenName(first) && !placeCueBefore(first)) kind = EntityKind::person;
    emit(kind, first, last);
    return true;
  }
  if (personDespitePlaceSuffix(run)) {
    emit(EntityKind::person, first, last);
    return true;
  }
  if (speaksWithAPlaceWordLast(run)) {
    speakers_.push_back(nameNorm(first, last));
    speakersByLastWord_.push_back(run);
    return true;
  }
  if (placeOnlyByItsLastWord(run)) {
    // A chat's speaker without a time is a person once it speaks on two lines (resolveByRepetition).
    if (speakerAt(first, last) != Speaker::none) speakers_.push_back(nameNorm(first, last));
    placesByLastWord_.push_back(run);
    return true;
  }
  if (const std::optional<EntityKind> kind = kindByItsWords(run)) {
    emit(*kind, first, last);
    return true;
  }
  const bool allInitials = std::all_of(run.begin(), run.end(), [this](size_t u) { return token(u).initial; });
  if ((isGivenName(first) || token(first).initial) && n <= 4 && !allInitials) {
    emit(EntityKind::person, first, last);
    return true;
  }
  // "Aiko Tanaka", "Zhang Wei": two words, one a known family name, in either order.
  // Not on a line of noise, whose pieces read as short names by chance ("Mee Seo").
  if (n == 2 && !allInitials && !units_[first].gazetteer && !units_[last].gazetteer &&
      (isFamilyName(last) || isFamilyName(first)) && !onNoisyLine(first, last)) {
    emit(EntityKind::person, first, last);
    return true;
  }
  // "Entry added", "Credentials shared": a verb after everyday words says nothing of a person.
  if (n <= 3 && !allInitials && speechVerbAfter(last) &&
      std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
    emit(EntityKind::person, first, last);
    return true;
  }
  // A cue makes a place only of words written as places are: not a product's word with capitals
  // inside ("OpenSSH"), not a lone word too short to tell from a piece ("Le"), not on a line of
  // noise.
  if (n <= 3 && !allInitials && placeCueBefore(first) &&
      std::none_of(run.begin(), run.end(), [this](size_t u) { return hasInnerCapital(u); }) &&
      (n > 1 || text_.units.countChar32(token(first).start, token(first).end - token(first).start) >= kLeastCuedPlace) &&
      !onNoisyLine(first, last)) {
    emit(EntityKind::place, first, last);
    return true;
  }
  return classifyByPersonEvidence(run);
}

// What a run's own words say it names: an "&" between two of them ("Birch & Lowe"), an
// organisation's suffix at its end ("Orchard Corp"), an organisation of the gazetteer at its
// start, or a place's head or suffix ("Lake Quarrow", "Quarrow Street").
std::optional<EntityKind> Tagging::kindByItsWords(const std::vector<size_t>& run) const {
  const size_t n = run.size();
  const size_t first = run.front(), last = run.back();
  for (size_t w = 1; w < n; ++w) {
    if (gapBetweenUnits(run[w - 1], run[w]) == Gap::ampersand) return EntityKind::organization;
  }
  const Token& lastWord = tokens_[units_[last].last];
  const bool label = isFieldLabel(first, last);
  if (n >= 2 && !label && lex_.organizationSuffixes.contains(lastWord.exact)) return EntityKind::organization;
  if (units_[first].gazetteer == EntityKind::organization && n <= 3) return EntityKind::organization;
  if (n >= 2 && !label &&
      ((single(first) && lex_.placeHeads.contains(token(first).exact)) || lex_.placeSuffixes.contains(lastWord.exact))) {
    return EntityKind::place;
  }
  return std::nullopt;
}

// "Owner: Hanne Park": in a field of people a run that ends in a place's last word is a
// person's name where the words before it are shaped like a name, as family names are written
// like those words ("Park", "Hill", "Dale"). No name starts with a place's first word ("Lake
// Quarrow"), and everyday or known words before the last ("Central Station", "Oslo Airport")
// still make a place: a ticket's "From:" and "To:" name places so.
bool Tagging::personDespitePlaceSuffix(const std::vector<size_t>& run) const {
  const size_t n = run.size();
  if (n < 2 || n > 3 || !lex_.placeSuffixes.contains(tokens_[units_[run.back()].last].exact)) return false;
  if (!std::all_of(run.begin(), run.end() - 1, [this](size_t u) { return isNameShaped(u); })) return false;
  const size_t first = run.front(), last = run.back();
  if (personFieldLine(first, last) || mailAddressAfter(last) || mailAddressOfName(first, last) ||
      speakerAt(first, last) == Speaker::afterTime) {
    return true;
  }
  // "Jonas Marsh", "Hanne Park": a family name people bear that is also a place's last word,
  // after a given name the lists know; "in Jonas Marsh" still names a place.
  return isGivenName(first) && lex_.placeFamilyNames.contains(tokens_[units_[last].last].exact) &&
         !placeCueBefore(first);
}

// "Quellan Marsh: on my way": a run whose last word is a place's, the words before it shaped like
// a name, opening its line before a colon and a message as a chat's speaker does. Read as a
// field's label its last word says nothing; it is the person of that name once it speaks on
// two lines (resolveByRepetition), and nothing otherwise.
bool Tagging::speaksWithAPlaceWordLast(const std::vector<size_t>& run) const {
  const size_t n = run.size();
  if (n < 2 || n > 3 || !lex_.placeSuffixes.contains(tokens_[units_[run.back()].last].exact)) return false;
  if (!std::all_of(run.begin(), run.end() - 1, [this](size_t u) { return isNameShaped(u); })) return false;
  return isFieldLabel(run.front(), run.back()) && speakerAt(run.front(), run.back()) != Speaker::none;
}

// "Hanne Park", "Ellery Dale": a run that only its last word, a place's, makes a place, the
// words before it shaped like a name, as family names are written like those words. Whether it
// is a place is told once the whole text is read (resolveByRepetition).
bool Tagging::placeOnlyByItsLastWord(const std::vector<size_t>& run) const {
  const size_t n = run.size();
  if (n < 2 || n > 3 || kindByItsWords(run) != EntityKind::place) return false;
  // Not by a place's first word, so by its last.
  if (single(run.front()) && lex_.placeHeads.contains(token(run.front()).exact)) return false;
  return std::all_of(run.begin(), run.end() - 1, [this](size_t u) { return isNameShaped(u); });
}

// A capitalised word of letters that no list knows as anything else: not an everyday word
// (unless a listed given or family name: "Rose", "Hunter"), title, organisation or place word,
// nor a word with capitals inside ("GitHub"), save after "Mc", "Mac", an apostrophe or a hyphen
// ("McKenna", "O'Brien", "Anne-Marie").
bool Tagging::isNameShaped(size_t unit) const {
  if (!single(unit) || units_[unit].gazetteer) return false;
  const Token& t = token(unit);
  if (!t.isLetters || !t.capitalised || t.initial || isCommon(unit)) return false;
  if (lex_.isEnglishWord(t.lower) && !lex_.givenNames.contains(t.lower) && !lex_.familyNames.contains(t.lower)) {
    return false;
  }
  if (lex_.honorifics.contains(t.lower) || lex_.organizationSuffixes.contains(t.exact) ||
      lex_.organizationHeads.contains(t.exact) || lex_.placeHeads.contains(t.exact) ||
      lex_.placeSuffixes.contains(t.exact)) {
    return false;
  }
  return !hasInnerCapital(unit);
}

// A capital inside a word ("GitHub", "OpenSSH"), save after "Mc", "Mac", an apostrophe or a
// hyphen ("McKenna", "O'Brien", "Anne-Marie").
bool Tagging::hasInnerCapital(size_t unit) const {
  const Token& t = token(unit);
  const icu::UnicodeString& units = text_.units;
  bool firstLetter = true;
  for (int32_t i = t.start; i < t.end;) {
    const UChar32 c = units.char32At(i);
    if (u_isalpha(c)) {
      if (!firstLetter && (u_isupper(c) || u_istitle(c))) {
        const UChar before = units.charAt(i - 1);
        const icu::UnicodeString lead(units, t.start, i - t.start);
        if (!(before == u'\'' || before == u'\u2019' || isHyphen(before) || lead == u"Mc" || lead == u"Mac")) return true;
      }
      firstLetter = false;
    }
    i += U16_LENGTH(c);
  }
  return false;
}

}  // namespace orlume::names
