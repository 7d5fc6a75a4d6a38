// A name is one thing wherever it stands in the text, or in texts read before, and a name
// joined by "and" to one of a kind is of that kind.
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

// A name is one thing wherever it stands: a chat speaker seen speaking on two lines (or named
// with evidence elsewhere) is a person on every line, and a run without evidence is what the
// same words name elsewhere in this text or in earlier texts.
void Tagging::resolveByRepetition() {
  // "Owner: Hanne Park" shows a person: "goes to Hanne Park for signature" mentions her, not a
  // park, where nothing but the name's last word says place. So does a person of that name
  // known from earlier texts, and a verb right after it that only people do ("Hanne Park wrote
  // the report"; a park may host a fair), and a chat's speaker on two lines: places do not
  // speak. Without any it is the place its last word says.
  std::set<std::string> people;
  for (const ExtractedEntity& entity : found_) {
    if (entity.kind == EntityKind::person) people.insert(normalizeEntityName(entity.name));
  }
  std::map<std::string, int> speaking;
  for (const std::string& speaker : speakers_) ++speaking[speaker];
  for (const std::vector<size_t>& run : placesByLastWord_) {
    const std::string name = nameNorm(run.front(), run.back());
    const auto lines = speaking.find(name);
    const bool person = people.contains(name) || (known_ && known_(name) == EntityKind::person) ||
                        verbAfter(run.back(), lex_.personVerbs) || (lines != speaking.end() && lines->second >= 2);
    emit(person ? EntityKind::person : EntityKind::place, run.front(), run.back());
  }
  for (const std::vector<size_t>& run : speakersByLastWord_) {
    if (speaking[nameNorm(run.front(), run.back())] >= 2) emit(EntityKind::person, run.front(), run.back());
  }
  std::map<std::string, EntityKind> named;
  for (const ExtractedEntity& entity : found_) named.emplace(normalizeEntityName(entity.name), entity.kind);
  // A speaker's run named nothing, so it is among the unresolved runs below.
  for (const auto& [name, lines] : speaking) {
    if (lines >= 2) named.emplace(name, EntityKind::person);
  }
  // "Wendeline: …" heading line after line where others speak too is a chat's author, not a
  // label: a form or a log repeats a label now and then, a conversation its speakers.
  std::map<std::string, int> loneSpeaking;
  for (const std::string& speaker : loneSpeakers_) ++loneSpeaking[speaker];
  if (loneSpeaking.size() + speaking.size() >= 2) {
    for (const auto& [name, lines] : loneSpeaking) {
      if (lines >= kLeastAuthorLines) named.emplace(name, EntityKind::person);
    }
  }
  for (const std::vector<size_t>& run : unresolved_) {
    if (const std::optional<EntityKind> kind = coordinatedKind(run)) {
      emit(*kind, run.front(), run.back());
      continue;
    }
    bool emitted = false;
    // A name has four words at most; a longer run is asked about by its last four. Only words
    // shaped like a name are asked about: what evidence finds outside the lists is made of them,
    // and a stored mistake of everyday words ("in Dark Mode") does not spread.
    for (size_t from = run.size() > 4 ? run.size() - 4 : 0; from < run.size(); ++from) {
      if (!std::all_of(run.begin() + static_cast<std::ptrdiff_t>(from), run.end(),
                       [this](size_t u) { return isNameShaped(u); })) {
        continue;
      }
      const std::string name = nameNorm(run[from], run.back());
      std::optional<EntityKind> kind;
      const auto inText = named.find(name);
      if (inText != named.end()) kind = inText->second;
      else if (known_ && !name.empty()) kind = known_(name);
      if (kind && (*kind == EntityKind::person || *kind == EntityKind::organization || *kind == EntityKind::place)) {
        emit(*kind, run[from], run.back(), inText != named.end());
        emitted = true;
        break;
      }
    }
    // A person known by a lone given name, here with the rest of the name after it: the
    // whole name is that person's ("Ysolde" first seen at a window's edge, then "Ysolde
    // Brannigan" whole in another window), so the store can give the person the full name.
    if (!emitted && run.size() >= 2 && run.size() <= 4 &&
        std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
      const std::string given = nameNorm(run.front(), run.front());
      std::optional<EntityKind> kind;
      if (const auto inText = named.find(given); inText != named.end()) kind = inText->second;
      else if (known_ && !given.empty()) kind = known_(given);
      if (kind == EntityKind::person) emit(EntityKind::person, run.front(), run.back());
    }
  }
}

// "Ghana and Senegal", "Ada Quill, Tom Birch and ...": a run of name words joined by "and" or
// "or" to a name found just before it is a name of the same kind; so is one in the middle of a
// list of names ("A, B and C"), but not one after a single comma ("Ada Quill, Brackenridge").
std::optional<EntityKind> Tagging::coordinatedKind(const std::vector<size_t>& run) const {
  if (run.size() > 3 || !std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
    return std::nullopt;
  }
  const size_t at = units_[run.front()].first;
  const size_t end = units_[run.back()].last;
  if (at < 2) return std::nullopt;
  const icu::UnicodeString& units = text_.units;
  const auto commaBetween = [&](const Token& a, const Token& b) {
    if (a.possessive || a.rawEnd >= b.start || units.charAt(a.rawEnd) != u',') return false;
    for (int32_t i = a.rawEnd + 1; i < b.start; ++i) {
      if (units.charAt(i) != u' ') return false;
    }
    return a.rawEnd + 1 < b.start;
  };
  const auto isJoiner = [](const Token& t) { return t.lower == "and" || t.lower == "or"; };
  size_t before = 0;  // the last token of the name before
  if (isJoiner(tokens_[at - 1]) && gapBetween(text_, tokens_[at - 2], tokens_[at - 1]) == Gap::space &&
      gapBetween(text_, tokens_[at - 1], tokens_[at]) == Gap::space) {
    before = at - 2;
  } else if (commaBetween(tokens_[at - 1], tokens_[at])) {
    const bool listGoesOn = end + 1 < tokens_.size() &&
                            (commaBetween(tokens_[end], tokens_[end + 1]) ||
                             (isJoiner(tokens_[end + 1]) && gapBetween(text_, tokens_[end], tokens_[end + 1]) == Gap::space));
    if (!listGoesOn) return std::nullopt;
    before = at - 1;
  } else {
    return std::nullopt;
  }
  for (const ExtractedEntity& entity : found_) {
    if (entity.charStart + entity.charLen == tokens_[before].end &&
        (entity.kind == EntityKind::person || entity.kind == EntityKind::organization || entity.kind == EntityKind::place)) {
      return entity.kind;
    }
  }
  return std::nullopt;
}

}  // namespace orlume::names
