// Which words may be part of a name, and how they join into runs: gazetteer names, titles,
// initials, particles, "of" forms and a name broken over a line.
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

void Tagging::makeUnits() {
  for (size_t i = 0; i < tokens_.size();) {
    Unit unit{i, i, std::nullopt};
    const auto found = lex_.gazetteer.find(tokens_[i].exact);
    if (found != lex_.gazetteer.end()) {
      for (const GazetteerEntry& entry : found->second) {
        if (matches(i, entry)) {
          unit.last = i + entry.words.size() - 1;
          unit.gazetteer = entry.kind;
          break;
        }
      }
    }
    units_.push_back(unit);
    i = unit.last + 1;
  }
}

bool Tagging::matches(size_t at, const GazetteerEntry& entry) const {
  if (at + entry.words.size() > tokens_.size()) return false;
  for (size_t w = 0; w < entry.words.size(); ++w) {
    if (tokens_[at + w].cut || tokens_[at + w].exact != entry.words[w]) return false;
    if (w > 0 && gapBetween(text_, tokens_[at + w - 1], tokens_[at + w]) != Gap::space) return false;
  }
  return true;
}

Gap Tagging::gapBetweenUnits(size_t a, size_t b) const {
  return gapBetween(text_, tokens_[units_[a].last], tokens_[units_[b].first]);
}

bool Tagging::isGivenName(size_t unit) const {
  return single(unit) && token(unit).capitalised && lex_.givenNames.contains(token(unit).lower);
}

bool Tagging::isFamilyName(size_t unit) const {
  return single(unit) && token(unit).capitalised && lex_.familyNames.contains(token(unit).lower);
}

bool Tagging::isHonorific(size_t unit) const {
  return single(unit) && !units_[unit].gazetteer && token(unit).capitalised &&
         lex_.honorifics.contains(token(unit).lower);
}

bool Tagging::isAllCapsSuffix(size_t unit) const {
  return single(unit) && token(unit).allCaps && !token(unit).cut && lex_.organizationSuffixes.contains(token(unit).exact);
}

bool Tagging::isConnector(size_t unit) const {
  const Token& t = token(unit);
  if (!single(unit) || !t.isLetters || t.exact != t.lower) return false;
  return lex_.particles.contains(t.lower) || t.lower == "of" || t.lower == "for" || t.lower == "and";
}

// A word that may be part of a name. Everyday words are not, except a given name right
// before another name word ("Bill Gates"); a name word misread in its letters' case is, to be
// told by the people known (classifyRun).
bool Tagging::isCandidate(size_t unit) const {
  if (units_[unit].gazetteer) return true;
  if (onlyAsMisread(unit)) return true;
  if (!isPlainCandidate(unit)) return false;
  if (!isCommon(unit)) return true;
  if (!isGivenName(unit) || unit + 1 >= units_.size()) return false;
  if (gapBetweenUnits(unit, unit + 1) != Gap::space) return false;
  return units_[unit + 1].gazetteer || (isPlainCandidate(unit + 1) && !isCommon(unit + 1));
}

// A misread word that only its misreading makes a name's word ("lngrid", "0lsen"): as written
// it starts with no capital.
bool Tagging::onlyAsMisread(size_t unit) const {
  return single(unit) && !units_[unit].gazetteer && token(unit).misread && !isPlainCandidate(unit);
}

// A piece of a word an edge cut is no name's word, however it reads ("Pendlec").
bool Tagging::isPlainCandidate(size_t unit) const {
  const Token& t = token(unit);
  return t.isLetters && !t.cut && (t.capitalised || t.initial);
}

// "Nora\nWhitfield", "Dr. Nora\nWhitfield": a lone given name (or a title, or both) whose
// surname went to the next line.
bool Tagging::mayJoinAcrossLine(const std::vector<Part>& chain, size_t next) const {
  if (chain.size() == 2 && !chain[1].connector && isHonorific(chain[0].unit) && !units_[chain[1].unit].gazetteer &&
      isGivenName(chain[1].unit)) {
    // fall through to the surname test below
  } else if (chain.size() != 1) {
    return false;
  } else {
    const size_t only = chain.front().unit;
    if (units_[only].gazetteer || !(isGivenName(only) || isHonorific(only))) return false;
  }
  if (units_[next].gazetteer || !single(next) || !token(next).capitalised || token(next).cut) return false;
  return !isCommon(next) && !isGivenName(next);
}

bool Tagging::isGlued(size_t unit) const {
  for (size_t t = units_[unit].first; t <= units_[unit].last; ++t) {
    if (tokens_[t].glued) return true;
  }
  return false;
}

void Tagging::classifyChain(const std::vector<Part>& chain) {
  std::vector<size_t> words;
  std::vector<std::string> connectors;
  for (const Part& part : chain) {
    if (part.connector) connectors.push_back(token(part.unit).lower);
    else words.push_back(part.unit);
  }
  if (connectors.empty()) {
    classifyRun(words);
    return;
  }
  const size_t first = words.front(), last = words.back();
  const bool organisationForm = std::any_of(connectors.begin(), connectors.end(), [](const std::string& c) {
    return c == "of" || c == "for" || c == "and";
  });
  // "Technical University of Munich": an organisation word right before the "of".
  bool organisationBeforeOf = false;
  for (size_t p = 1; p < chain.size(); ++p) {
    if (!chain[p].connector || token(chain[p].unit).lower != "of" || chain[p - 1].connector) continue;
    const std::string& before = tokens_[units_[chain[p - 1].unit].last].exact;
    if (lex_.organizationHeads.contains(before) || lex_.organizationSuffixes.contains(before)) organisationBeforeOf = true;
  }
  // A suffix at the end joins the pieces only without an "of": in "Shares of Orchard Corp" the
  // organisation starts after it.
  const bool anyOf = std::any_of(connectors.begin(), connectors.end(), [](const std::string& c) { return c == "of"; });
  if (organisationForm && (lex_.organizationHeads.contains(token(first).exact) || organisationBeforeOf ||
                           (!anyOf && lex_.organizationSuffixes.contains(tokens_[units_[last].last].exact)))) {
    emit(EntityKind::organization, first, last);
    return;
  }
  const bool onlyOf = std::all_of(connectors.begin(), connectors.end(), [](const std::string& c) { return c == "of"; });
  if (onlyOf && single(first) && lex_.placeHeads.contains(token(first).exact)) {
    emit(EntityKind::place, first, last);
    return;
  }
  const bool onlyParticles = std::all_of(connectors.begin(), connectors.end(),
                                         [this](const std::string& c) { return lex_.particles.contains(c); });
  const bool anyGlued = std::any_of(chain.begin(), chain.end(), [this](const Part& part) { return isGlued(part.unit); });
  if (onlyParticles && !anyGlued) {
    const size_t lead = isHonorific(first) && words.size() > 1 ? words[1] : first;
    if (isGivenName(lead) || token(lead).initial || lead != first) {
      emit(EntityKind::person, lead, last);
      return;
    }
  }
  // No form joins the pieces: each is a run of its own.
  std::vector<size_t> piece;
  for (const Part& part : chain) {
    if (!part.connector) {
      piece.push_back(part.unit);
      continue;
    }
    classifyRun(piece);
    piece.clear();
  }
  classifyRun(piece);
}

}  // namespace orlume::names
