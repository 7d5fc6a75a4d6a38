#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "OrlumeCore/Search/WordNetLexicon.hpp"

namespace orlume::redaction {

// Random key material almost always holds a digit or a capital past its first letter; a word of
// prose (lower case, or capitalised) does not.
bool looksLikeKeyMaterial(const icu::UnicodeString& text, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c)) return true;
    if (i > start && isUpper(c)) return true;
  }
  return false;
}




// Words of English that no dictionary of content words holds: a label followed by one of them
// ("pin the tab", "the password is not …") is prose.
namespace {

constexpr std::string_view kFunctionWords[] = {
    "about", "above", "across", "after", "again", "against", "also", "although", "among", "another", "because",
    "been", "before", "being", "below", "between", "both", "cannot", "could", "does", "doing", "done", "down",
    "during", "each", "either", "every", "from", "have", "having", "here", "into", "itself", "just", "many",
    "might", "mine", "more", "most", "much", "must", "myself", "never", "none", "only", "onto", "other", "ours",
    "over", "should", "since", "some", "such", "than", "that", "their", "them", "then", "there", "these", "they",
    "this", "those", "toward", "towards", "were", "what", "whilst", "amongst", "unto", "upon", "versus", "when",
    "where", "which", "while", "whom", "whose", "will", "with", "within", "without", "would", "your", "yours",
    "yourself", "until", "unless", "very", "through"};

}  // namespace

bool isFunctionWord(std::string_view word) {
  return std::find(std::begin(kFunctionWords), std::end(kFunctionWords), word) != std::end(kFunctionWords);
}

// The English dictionary the product ships (WordNet), read once for the process when first
// needed (the same tables the embedding engine reads); nothing when it is not installed.
const WordNetLexicon* englishDictionary() {
  static const std::shared_ptr<const WordNetLexicon> lexicon = []() -> std::shared_ptr<const WordNetLexicon> {
    const std::filesystem::path directory = WordNetLexicon::defaultDirectory();
    if (!WordNetLexicon::isPresent(directory)) return nullptr;
    try {
      return WordNetLexicon::shared(directory);
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return lexicon.get();
}

// Whether a run of letters (hyphenated parts each) reads as English: a function word, or a
// word the dictionary knows in any of its inflections. Without the dictionary, whatever is not
// random reads as a word, so that prose stays.
bool isKnownEnglishWord(std::string_view word) {
  const WordNetLexicon* dictionary = englishDictionary();
  if (!dictionary) return false;
  return isFunctionWord(word) || !dictionary->baseForms(std::string(word)).empty();
}

bool isKnownNoun(std::string_view word) {
  const WordNetLexicon* dictionary = englishDictionary();
  if (!dictionary) return false;
  for (const WordNetLexicon::Sense& sense : dictionary->senses(word)) {
    if (sense.partOfSpeech == WordNetLexicon::PartOfSpeech::noun) return true;
  }
  return false;
}

bool readsAsEnglish(const icu::UnicodeString& text, Range letters) {
  const WordNetLexicon* dictionary = englishDictionary();
  for (int32_t start = letters.start; start < letters.end;) {
    int32_t end = start;
    while (end < letters.end && text.charAt(end) != u'-') ++end;
    if (end > start) {
      if (!dictionary) {
        if (isRandom(text, {start, end})) return false;
      } else {
        std::string word;
        icu::UnicodeString part = text.tempSubStringBetween(start, end);
        part.toLower().toUTF8String(word);
        const bool function = std::find(std::begin(kFunctionWords), std::end(kFunctionWords), word) !=
                              std::end(kFunctionWords);
        if (!function && dictionary->baseForms(word).empty()) return false;
      }
    }
    start = end + 1;
  }
  return true;
}


// How random a run of characters is, the way secret scanners judge it: the spread of its
// characters (their entropy, in bits per character) and how much of it is left once the pieces
// that read as words are set aside: lower-case syllables with a vowel (capitalised or not) and
// runs of four digits or more (years, numbers). Random material spreads its characters and has
// next to nothing that reads; codes and names made of words, years and quarters
// ("report2024Q3final", "MonthlyCloseService", "configuration2024") read almost whole. A code of
// digits with a few capitals among them (a parcel's tracking code) is a number, not a key.
constexpr double kRandomBits = 3.0;            // entropy a random run of 8 or more reaches
constexpr double kRandomUnreadShare = 0.34;    // the share of a random run no word piece covers
constexpr int32_t kWordSyllable = 3;
constexpr int32_t kRandomLeast = 8;  // shorter runs say too little to be told from words
constexpr int32_t kNumberRun = 4;

bool isVowel(char16_t c) {
  c = isUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y';
}

// Words keep their consonants in short runs ("strengths", "nightshift" are at the edge), and
// words glued together have a vowel every few letters; a long run of random letters holds a
// vowel or two as well, but between long runs of consonants ("zoxckgfmfzmcywdtxhjub").
constexpr int32_t kWordConsonants = 5;
// A run this long with this many groups of fewer than four digits between letters or digits is
// random however its letters read ("qkpimyjun78yhou1yov1u8snoqjeuk5a"); names and versions
// hold one or two ("utf8mb4", "v1beta2").
constexpr int32_t kScatteredRun = 16;
constexpr int32_t kScatteredGroups = 3;
constexpr int32_t kLettersPerVowel = 7;
constexpr int32_t kLongestWord = 10;  // longer runs of letters are words glued together

bool readsAsSyllables(int32_t letters, int32_t vowels, int32_t longestConsonants) {
  return letters >= kWordSyllable && vowels > 0 && longestConsonants <= kWordConsonants &&
         (letters <= kLongestWord || vowels * kLettersPerVowel >= letters);
}

bool isRandom(const icu::UnicodeString& text, Range run) {
  std::array<int32_t, 128> counts{};
  int32_t characters = 0, digits = 0, capitals = 0, lowers = 0, read = 0, scattered = 0;
  for (int32_t i = run.start; i < run.end;) {
    const char16_t c = text.charAt(i);
    if (c == u'+' || c == u'/') {
      // Symbols of the base64 alphabet count among its characters, as random as the others.
      ++counts[c];
      ++characters;
      ++i;
      continue;
    }
    if (!isAlnum(c)) {
      ++i;
      continue;
    }
    // The piece of one kind that starts here: a syllable ("Close", "report") or a digit run.
    int32_t j = i;
    if (isDigit(c)) {
      while (j < run.end && isDigit(text.charAt(j))) ++j;
      if (j - i >= kNumberRun) read += j - i;
      else if (i > run.start && j < run.end && isAlnum(text.charAt(i - 1)) && isAlnum(text.charAt(j))) ++scattered;
    } else {
      const int32_t lowerStart = isUpper(c) ? i + 1 : i;
      j = lowerStart;
      int32_t vowels = 0, consonants = 0, longestConsonants = 0;
      for (; j < run.end && isLower(text.charAt(j)); ++j) {
        if (isVowel(text.charAt(j))) {
          ++vowels;
          consonants = 0;
        } else {
          longestConsonants = std::max(longestConsonants, ++consonants);
        }
      }
      if (j == lowerStart) j = i + 1;  // a capital on its own
      else if (readsAsSyllables(j - lowerStart, vowels, longestConsonants)) read += j - i;
    }
    for (; i < j; ++i) {
      const char16_t k = text.charAt(i);
      ++counts[k];
      ++characters;
      digits += isDigit(k);
      capitals += isUpper(k);
      lowers += isLower(k);
    }
  }
  if (characters < kRandomLeast) return false;
  if (lowers == 0 && capitals > 0 && capitals * 4 < characters) return false;
  double bits = 0;
  for (const int32_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / characters;
    bits -= share * std::log2(share);
  }
  const double reachable = std::min(kRandomBits, 0.75 * std::log2(static_cast<double>(characters)));
  // Digits strewn among the letters in short groups are drawn, not written: whatever reads as
  // syllables between them is chance.
  if (characters >= kScatteredRun && scattered >= kScatteredGroups) return bits >= reachable;
  return bits >= reachable && static_cast<double>(characters - read) >= kRandomUnreadShare * characters;
}

bool hasLetter(const icu::UnicodeString& text, Range token) {
  for (int32_t i = token.start; i < token.end; ++i) {
    if (isUpper(text.charAt(i)) || isLower(text.charAt(i))) return true;
  }
  return false;
}


// A commit's hash or a file's sum shown as one ("commit 3f2a…", "git checkout 9f1c…", "sha256
// 9f86…", a sum tool's "9f86…  backup.tar"): hex after the word that shows it, or a sum of 64 or
// 128 hex digits before the file it is of. It names a change or a file, not a secret. A terminal
// font is read with "l" or "I" for "1" and "O" or "o" for "0".
constexpr std::u16string_view kShowsAHash[] = {u"commit", u"checkout", u"cherry-pick", u"revert", u"sha1",
                                               u"sha256", u"sha512", u"sha384", u"sha224", u"md5", u"sha1sum",
                                               u"sha256sum", u"sha512sum", u"md5sum", u"checksum", u"digest"};
constexpr int32_t kCommitLeast = 7;
constexpr int32_t kHashMost = 128;
constexpr int32_t kSumLeast = 64;
constexpr int32_t kMisreadDigits = 2;

bool isHexAsRead(char16_t c) {
  return isDigit(c) || (c >= u'a' && c <= u'f') || c == u'l' || c == u'I' || c == u'O' || c == u'o';
}

bool isShownCommit(const icu::UnicodeString& text, Range run) {
  const int32_t length = run.end - run.start;
  if (length < kCommitLeast || length > kHashMost) return false;
  int32_t misread = 0;
  for (int32_t i = run.start; i < run.end; ++i) {
    const char16_t c = text.charAt(i);
    if (!isHexAsRead(c)) return false;
    misread += !isDigit(c) && !(c >= u'a' && c <= u'f');
  }
  // Misread digits are few in a hash, one or two whatever its length; a word of them is none
  // ("lol", "Oil" are not read hex).
  if (misread > kMisreadDigits && misread * 4 > length) return false;
  if (run.end < text.length() && isAlnum(text.charAt(run.end))) return false;
  // A sum before the file it is of, as sum tools print it ("<sum>  <file>", "<sum> *<file>").
  if ((length == kSumLeast || length == kHashMost) && run.end + 2 < text.length() &&
      ((text.charAt(run.end) == u' ' && text.charAt(run.end + 1) == u' ') ||
       (text.charAt(run.end) == u' ' && text.charAt(run.end + 1) == u'*')) &&
      !isBlank(text.charAt(run.end + 2)) && text.charAt(run.end + 2) != u'\n') {
    return true;
  }
  // A sum recognition read as two runs, a blank or a line's end between ("e3b0c442… 27ae41e4…"):
  // the second is the rest of the first when both are no longer than a sum together.
  int32_t before = run.start;
  while (before > 0 && (isBlank(text.charAt(before - 1)) || text.charAt(before - 1) == u'\n')) --before;
  int32_t head = before;
  while (head > 0 && isHexAsRead(text.charAt(head - 1))) --head;
  if (before < run.start && head < before && (head == 0 || !isAlnum(text.charAt(head - 1))) &&
      before - head + length <= kHashMost && isShownCommit(text, {head, before})) {
    return true;
  }
  int32_t end = run.start;
  while (end > 0 && isBlank(text.charAt(end - 1))) --end;
  // The word may be glued to it by ":" or "=" ("sha256:9f86…").
  const bool glued = end > 0 && (text.charAt(end - 1) == u':' || text.charAt(end - 1) == u'=');
  if ((end == run.start && !glued) || end == 0) return false;
  int32_t start = end;
  while (start > 0 && !isBlank(text.charAt(start - 1)) && text.charAt(start - 1) != u'\n') --start;
  // The word may end in ":" or "=" ("SHA256:", "sha256="), and start with the quote or bracket
  // an echo or a list opens ("echo \"sha256 9f86…\"").
  while (end > start && (text.charAt(end - 1) == u':' || text.charAt(end - 1) == u'=')) --end;
  while (start < end && std::u16string_view(u"\"'`([{").find(text.charAt(start)) != std::u16string_view::npos) ++start;
  return isFoldedIn(folded(text, {start, end}), std::begin(kShowsAHash), std::end(kShowsAHash));
}

}  // namespace orlume::redaction
