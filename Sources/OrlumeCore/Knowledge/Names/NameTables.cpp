#include "OrlumeCore/Knowledge/Names/NameTables.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "OrlumeCore/Knowledge/Lexicon.hpp"
#include "OrlumeCore/Knowledge/Names/Words.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume::names {

namespace {

[[noreturn]] void badRow(std::string_view fileName, int line, std::string_view why, std::string_view row) {
  throw std::invalid_argument(std::string(fileName) + " line " + std::to_string(line) + ": " + std::string(why) +
                              ": " + std::string(row));
}

// The rows of a table whose entries are compared in lower case.
std::unordered_set<std::string> lowered(std::string_view file, size_t mostWords) {
  std::unordered_set<std::string> into;
  for (const TableRow& row : readNameTable(file, mostWords)) {
    const UnicodeText text(row.text);
    into.insert(text.lowerUtf8(0, text.length()));
  }
  return into;
}

// The rows of a table whose entries are compared as written.
std::unordered_set<std::string> asWritten(std::string_view file, size_t mostWords) {
  std::unordered_set<std::string> into;
  for (TableRow& row : readNameTable(file, mostWords)) into.insert(std::move(row.text));
  return into;
}

std::string_view builtIn(std::string_view fileName) {
  const std::optional<std::string_view> contents = embeddedLexiconFile(fileName);
  if (!contents) throw std::logic_error("no built-in word list named " + std::string(fileName));
  return *contents;
}

// A list's words are one word each; cues, fields and greetings are read as one or two words
// before a name, verbs as up to three after it; the gazetteer's names are matched word by word
// whatever their length.
constexpr size_t kOneWord = 1;
constexpr size_t kCueWords = 2;
constexpr size_t kVerbWords = 3;
constexpr size_t kAnyWords = 64;

}  // namespace

std::vector<TableRow> readNameTable(std::string_view fileName, std::string_view contents, size_t mostWords) {
  std::vector<TableRow> rows;
  std::string_view rest = contents;
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      badRow(fileName, number, "a tab or a control character inside the entry", line);
    }
    if (line.find("  ") != std::string_view::npos) badRow(fileName, number, "two spaces inside the entry", line);
    if (static_cast<size_t>(std::count(line.begin(), line.end(), ' ')) + 1 > mostWords) {
      badRow(fileName, number, "more words than the list's rule reads (" + std::to_string(mostWords) + ")", line);
    }
    rows.push_back({std::string(line), number});
  }
  return rows;
}

std::vector<TableRow> readNameTable(std::string_view fileName, size_t mostWords) {
  return readNameTable(fileName, builtIn(fileName), mostWords);
}

MisreadLetters readMisreadLetters(std::string_view fileName, std::string_view contents) {
  MisreadLetters letters;
  for (const TableRow& row : readNameTable(fileName, contents, 2)) {
    const icu::UnicodeString pair = icu::UnicodeString::fromUTF8(row.text);
    std::vector<UChar32> shapes;
    for (int32_t i = 0; i < pair.length(); i += U16_LENGTH(pair.char32At(i))) {
      if (!u_isUWhiteSpace(pair.char32At(i))) shapes.push_back(pair.char32At(i));
    }
    if (shapes.size() != 2) badRow(fileName, row.line, "not a shape and the letter written", row.text);
    if (u_isupper(shapes[1])) letters.capitals.emplace(shapes[0], shapes[1]);
    else if (u_islower(shapes[1])) letters.small.emplace(shapes[0], shapes[1]);
    else badRow(fileName, row.line, "the letter written is no letter of a case", row.text);
  }
  return letters;
}

std::unordered_set<std::string> readSubsetTable(std::string_view fileName, std::string_view contents,
                                                const std::unordered_set<std::string>& within, std::string_view withinName) {
  std::unordered_set<std::string> rows;
  for (TableRow& row : readNameTable(fileName, contents, kOneWord)) {
    if (!within.contains(row.text)) badRow(fileName, row.line, "not an entry of " + std::string(withinName), row.text);
    rows.insert(std::move(row.text));
  }
  return rows;
}

NameTables::NameTables()
    : givenNames(lowered("given-names.txt", kOneWord)),
      familyNames(lowered("family-names.txt", kOneWord)),
      honorifics(lowered("honorifics.txt", kOneWord)),
      particles(lowered("name-particles.txt", kOneWord)),
      commonWords(lowered("common-words.txt", kOneWord)),
      speechVerbs(lowered("speech-verbs.txt", kVerbWords)),
      personVerbs(lowered("person-verbs.txt", kVerbWords)),
      placeCues(lowered("place-cues.txt", kCueWords)),
      personCues(lowered("person-cues.txt", kCueWords)),
      greetings(lowered("person-greetings.txt", kCueWords)),
      personFields(lowered("person-fields.txt", kCueWords)),
      calendarWords(lowered("calendar-words.txt", kOneWord)),
      organizationSuffixes(asWritten("organization-suffixes.txt", kOneWord)),
      organizationHeads(asWritten("organization-heads.txt", kOneWord)),
      placeHeads(asWritten("place-heads.txt", kOneWord)),
      placeSuffixes(asWritten("place-suffixes.txt", kOneWord)),
      placeFamilyNames(readSubsetTable("place-family-names.txt", builtIn("place-family-names.txt"), placeSuffixes,
                                       "place-suffixes.txt")) {
  addGazetteer("places.txt", EntityKind::place);
  MisreadLetters misread = readMisreadLetters("case-misread-letters.txt", builtIn("case-misread-letters.txt"));
  misreadCapitals = std::move(misread.capitals);
  misreadSmall = std::move(misread.small);
  addGazetteer("organizations.txt", EntityKind::organization);
  if (const std::optional<std::string_view> words = embeddedLexiconFile("english-words.txt")) {
    for (size_t from = 0; from < words->size();) {
      const size_t end = std::min(words->find('\n', from), words->size());
      if (end > from) englishWords.push_back(words->substr(from, end - from));
      from = end + 1;
    }
    std::sort(englishWords.begin(), englishWords.end());
  }
  for (auto& [first, entries] : gazetteer) {
    std::stable_sort(entries.begin(), entries.end(), [](const GazetteerEntry& a, const GazetteerEntry& b) {
      return a.words.size() > b.words.size();
    });
  }
}

bool NameTables::isEnglishWord(std::string_view lower) const {
  return std::binary_search(englishWords.begin(), englishWords.end(), lower);
}

void NameTables::addGazetteer(std::string_view file, EntityKind kind) {
  for (const TableRow& row : readNameTable(file, kAnyWords)) {
    const UnicodeText text(row.text);
    GazetteerEntry parsed;
    parsed.kind = kind;
    for (const Token& token : tokenize(text)) parsed.words.push_back(token.exact);
    if (kind == EntityKind::place && parsed.words.size() == 1) placeWords.insert(text.lowerUtf8(0, text.length()));
    if (!parsed.words.empty()) gazetteer[parsed.words.front()].push_back(std::move(parsed));
  }
}

const NameTables& nameTables() {
  static const NameTables instance;
  return instance;
}

}  // namespace orlume::names
