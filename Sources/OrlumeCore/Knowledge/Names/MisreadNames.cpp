// Name words as recognition misreads them ("lngrid", "SoIberg"), a first name glued to a letter
// of the window beneath, and a lone family name left after noise.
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

// "lngrid", "SoIberg", "J0hansen": a word whose shapes, read as the letters recognition takes
// them for (a capital at its start, small letters after), make a capitalised word of three
// letters or more that is no everyday word, unless a listed given or family name. What it
// names is known only from the people known: a misread word alone names no one.
void Tagging::markMisreadWords() {
  const icu::UnicodeString& units = text_.units;
  for (Token& t : tokens_) {
    if (t.cut || t.initial) continue;
    icu::UnicodeString read;
    bool changed = false;
    for (int32_t i = t.start; i < t.end;) {
      UChar32 c = units.char32At(i);
      const bool first = i == t.start;
      i += U16_LENGTH(c);
      const auto& shapes = first ? lex_.misreadCapitals : lex_.misreadSmall;
      const bool rightCase = first ? (u_isupper(c) || u_istitle(c)) : u_islower(c);
      if (!rightCase) {
        const auto letter = shapes.find(c);
        if (letter == shapes.end()) {
          read.remove();
          break;
        }
        c = letter->second;
        changed = true;
      }
      read.append(c);
    }
    if (!changed || read.countChar32() < 3) continue;
    std::string lower;
    icu::UnicodeString(read).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    if (lex_.commonWords.contains(lower)) continue;
    if (lex_.isEnglishWord(lower) && !lex_.givenNames.contains(lower) && !lex_.familyNames.contains(lower)) continue;
    t.misread = true;
  }
}

// "pingrld Solberg": the small word right before the run is a person's first name, misread or
// not, with a letter of the window beneath glued to its front ("p" of "plan"). Where the people
// known take that word without its first letter and the run (one to three name words) for one
// of theirs, the name is that person's, from the second letter on.
// The small word may itself have been taken into the run as a misread capital ("xtobiah").
bool Tagging::gluedToAKnownPerson(const std::vector<size_t>& run) {
  const bool gluedInRun = run.size() >= 2 && onlyAsMisread(run.front());
  const auto rest = run.begin() + (gluedInRun ? 1 : 0);
  const size_t at = units_[*rest].first;
  if (!known_ || at == 0 || run.end() - rest > 3) return false;
  if (!std::all_of(rest, run.end(), [this](size_t u) { return isNameShaped(u) || isGivenName(u); })) return false;
  const Token& before = tokens_[at - 1];
  if (!before.isLetters || before.cut || before.glued || before.exact != before.lower) return false;
  // A word as it stands ("with", "the") is no glued name.
  if (lex_.commonWords.contains(before.lower) || lex_.isEnglishWord(before.lower)) return false;
  if (gapBetween(text_, before, tokens_[at]) != Gap::space) return false;
  const int32_t from = before.start + U16_LENGTH(text_.units.char32At(before.start));
  if (text_.units.countChar32(from, before.end - from) < kLeastGluedName) return false;
  const int32_t end = tokens_[units_[run.back()].last].end;
  const std::string name = text_.utf8(from, end);
  if (known_(normalizeEntityName(name)) != EntityKind::person) return false;
  found_.push_back({EntityKind::person, name, from, end - from});
  return true;
}

// "root root Solberg joined the call": a lone family name after small words (a listing's
// columns, a word cut or misread) is most likely the end of a name whose first word those
// words hide. Where this text names one person or more by a fuller name ending in that word,
// the lone word is no one new: that person's mention is the fuller one, and where two people
// have that family name it is neither.
void Tagging::dropFamilyNamesAfterNoise() {
  std::map<std::string, int> familyNames;  // last words of persons named in full
  for (const ExtractedEntity& entity : found_) {
    if (entity.kind != EntityKind::person) continue;
    const std::string name = normalizeEntityName(entity.name);
    const size_t space = name.rfind(' ');
    if (space != std::string::npos) ++familyNames[name.substr(space + 1)];
  }
  if (familyNames.empty()) return;
  std::erase_if(found_, [&](const ExtractedEntity& entity) {
    if (entity.kind != EntityKind::person) return false;
    const std::string name = normalizeEntityName(entity.name);
    if (name.find(' ') != std::string::npos || !familyNames.contains(name)) return false;
    const auto word = std::find_if(tokens_.begin(), tokens_.end(),
                                   [&](const Token& t) { return t.start == entity.charStart; });
    if (word == tokens_.begin() || word == tokens_.end()) return false;
    const Token& before = *(word - 1);
    if (gapBetween(text_, before, *word) != Gap::space || lex_.givenNames.contains(word->lower)) return false;
    return before.cut || !before.isLetters || before.exact == before.lower;
  });
}

// "lngrid Solberg", "Ingrid SoIberg": a run of two to four name words, one misread at least,
// that the people known take for one of theirs names that person (the longest such run, the
// first of them); the words around it, and a run no one is known by, are told as written, a
// word that only its misreading made a name's word left out.
void Tagging::classifyAroundMisread(const std::vector<size_t>& run) {
  const auto writtenPieces = [this](std::vector<size_t>::const_iterator from, std::vector<size_t>::const_iterator to) {
    std::vector<size_t> piece;
    for (auto at = from; at != to; ++at) {
      if (!onlyAsMisread(*at)) {
        piece.push_back(*at);
        continue;
      }
      if (!piece.empty()) classifyWrittenRun(piece);
      piece.clear();
    }
    if (!piece.empty()) classifyWrittenRun(piece);
  };
  const size_t n = run.size();
  for (size_t length = std::min<size_t>(4, n); length >= 2 && known_; --length) {
    for (size_t from = 0; from + length <= n; ++from) {
      const auto begin = run.begin() + static_cast<std::ptrdiff_t>(from);
      const auto end = begin + static_cast<std::ptrdiff_t>(length);
      if (!std::any_of(begin, end, [this](size_t u) { return isMisread(u); }) ||
          !std::all_of(begin, end, [this](size_t u) { return isMisread(u) || isNameShaped(u); })) {
        continue;
      }
      if (known_(nameNorm(*begin, *(end - 1))) != EntityKind::person) continue;
      writtenPieces(run.begin(), begin);
      emit(EntityKind::person, *begin, *(end - 1));
      writtenPieces(end, run.end());
      return;
    }
  }
  writtenPieces(run.begin(), run.end());
}

}  // namespace orlume::names
