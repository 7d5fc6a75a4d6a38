#include "OrlumeCore/Knowledge/ActionItemDetector.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <unordered_set>

#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

namespace {

struct Tables {
  std::vector<std::string> leadIns = lexiconEntries("action-item-lead-ins.txt");
  std::vector<std::string> verbs = lexiconEntries("imperative-verbs.txt");
  std::unordered_set<std::string> verbSet{verbs.begin(), verbs.end()};
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

bool isBulletCharacter(char c) { return c == '-' || c == '*' || c == '[' || c == ']' || c == ' '; }

}  // namespace

const std::vector<std::string>& ActionItemDetector::leadIns() { return tables().leadIns; }

const std::vector<std::string>& ActionItemDetector::imperativeVerbs() { return tables().verbs; }

bool ActionItemDetector::isActionItem(const icu::UnicodeString& sentence) {
  icu::UnicodeString lowered(sentence);
  lowered.toLower(icu::Locale::getRoot());
  std::string text;
  lowered.toUTF8String(text);
  for (const std::string& phrase : tables().leadIns) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  // Bullets and check boxes in any mix: "-", "*", "•", "[", "]" and spaces.
  constexpr std::string_view kBullet = "\u2022";
  size_t i = 0;
  while (i < text.size()) {
    if (isBulletCharacter(text[i])) {
      ++i;
    } else if (text.compare(i, kBullet.size(), kBullet) == 0) {
      i += kBullet.size();
    } else {
      break;
    }
  }
  // Words are split at " ", "," and ":" with empty words dropped: the first word starts at the
  // first other character.
  const size_t wordStart = text.find_first_not_of(" ,:", i);
  if (wordStart == std::string::npos) return false;
  const size_t wordEnd = text.find_first_of(" ,:", wordStart);
  const std::string_view firstWord = std::string_view(text).substr(
      wordStart, wordEnd == std::string::npos ? std::string::npos : wordEnd - wordStart);
  return tables().verbSet.contains(std::string(firstWord));
}

std::vector<ExtractedEntity> ActionItemDetector::detect(std::string_view text) const {
  return detect(UnicodeText(text));
}

std::vector<ExtractedEntity> ActionItemDetector::detect(const UnicodeText& text) const {
  std::vector<ExtractedEntity> items;
  if (text.isBlank()) return items;
  auto consider = [&](int32_t start, int32_t end) {
    const int32_t first = text.skipWhiteSpace(start, end);
    const int32_t last = text.trimWhiteSpaceEnd(first, end);
    if (first >= last) return;
    if (!isActionItem(text.units.tempSubStringBetween(first, last))) return;
    items.push_back({EntityKind::actionItem, text.utf8(first, last), first, last - first});
  };
  icu::BreakIterator* sentences = threadSentenceBreaker();
  if (!sentences) {
    consider(0, text.length());
    return items;
  }
  sentences->setText(text.units);
  int32_t start = sentences->first();
  for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE; start = end, end = sentences->next()) {
    consider(start, end);
  }
  return items;
}

}  // namespace orlume
