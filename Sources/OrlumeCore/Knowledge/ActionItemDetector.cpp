#include "OrlumeCore/Knowledge/ActionItemDetector.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>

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

// A verb that opens a sentence but is written as a label rather than asked of anyone: a first word
// in capitals ("PING host", a command echoed in a terminal) or a short run of words that all
// start with a capital ("Create Account", "Add Bookmark": a button). `words` is the sentence as
// written, bullets dropped, split as the lower-cased form is.
bool readsAsLabel(const icu::UnicodeString& sentence) {
  std::vector<icu::UnicodeString> words;
  int32_t i = 0;
  const int32_t length = sentence.length();
  for (; i < length; ++i) {
    const UChar c = sentence.charAt(i);
    if (c != u'\u2022' && !(c < 0x80 && isBulletCharacter(static_cast<char>(c)))) break;
  }
  while (i < length) {
    while (i < length && (sentence.charAt(i) == u' ' || sentence.charAt(i) == u',' || sentence.charAt(i) == u':')) ++i;
    const int32_t start = i;
    while (i < length && sentence.charAt(i) != u' ' && sentence.charAt(i) != u',' && sentence.charAt(i) != u':') ++i;
    if (i > start) words.push_back(sentence.tempSubStringBetween(start, i));
  }
  if (words.empty()) return false;
  const auto letterCase = [](const icu::UnicodeString& word, bool& upperFirst, bool& anyLower) {
    upperFirst = false;
    anyLower = false;
    bool first = true;
    for (int32_t k = 0; k < word.length();) {
      const UChar32 c = word.char32At(k);
      k += U16_LENGTH(c);
      if (!u_isalpha(c)) continue;
      if (first) upperFirst = u_isupper(c) || u_istitle(c);
      first = false;
      if (u_islower(c)) anyLower = true;
    }
  };
  bool upperFirst = false, anyLower = false;
  letterCase(words.front(), upperFirst, anyLower);
  if (upperFirst && !anyLower && words.front().length() > 1) return true;
  if (words.size() > 4) return false;
  for (const icu::UnicodeString& word : words) {
    letterCase(word, upperFirst, anyLower);
    if (!upperFirst) return false;
  }
  return true;
}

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
  return tables().verbSet.contains(std::string(firstWord)) && !readsAsLabel(sentence);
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
