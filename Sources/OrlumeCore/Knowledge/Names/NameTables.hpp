// The name finder's tables: the word lists of Knowledge/Lexicon (given and family names,
// titles, organisation and place words, cues, fields of people, calendar words, letters
// recognition misreads), compiled into the library by the build and read once, on first use,
// by the one reader below; they never change afterwards, so any thread may use them. A row a
// table's rule cannot read is a fault of the program's data: the reader names its file and line.
#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrlumeCore/Knowledge/EntityKind.hpp"

namespace orlume::names {

// One row of a table: its text with its surrounding blanks removed, and its line in the file
// (from 1).
struct TableRow {
  std::string text;
  int line = 0;
};

// The rows of the table `fileName` whose bytes are `contents`, in file order; empty lines and
// lines starting with "#" are skipped. A row of more than `mostWords` words (words are told apart
// by single spaces), or holding a tab or another control character, is one no rule can match:
// throws std::invalid_argument naming the file, the line and the row.
std::vector<TableRow> readNameTable(std::string_view fileName, std::string_view contents, size_t mostWords);

// The same for a built-in table by its file name; std::logic_error for a name not built in.
std::vector<TableRow> readNameTable(std::string_view fileName, size_t mostWords);

// The letters recognition reads for a shape, from rows of two characters ("l I": "l" read where
// "I" is written): by the letter written, capitals apart from small letters. A row of another
// form throws std::invalid_argument naming its file and line.
struct MisreadLetters {
  std::unordered_map<UChar32, UChar32> capitals;  // at a word's start
  std::unordered_map<UChar32, UChar32> small;     // inside it
};
MisreadLetters readMisreadLetters(std::string_view fileName, std::string_view contents);

// The rows of `fileName` (`contents`), one word each, that are all among `within`: a row outside
// it throws std::invalid_argument naming its file and line.
std::unordered_set<std::string> readSubsetTable(std::string_view fileName, std::string_view contents,
                                                const std::unordered_set<std::string>& within, std::string_view withinName);

struct GazetteerEntry {
  std::vector<std::string> words;  // exact, as the tokenizer cuts them
  EntityKind kind = EntityKind::place;
};

struct NameTables {
  std::unordered_set<std::string> givenNames;   // lower case
  std::unordered_set<std::string> familyNames;  // lower case
  std::unordered_set<std::string> honorifics;   // lower case
  std::unordered_set<std::string> particles;    // lower case
  std::unordered_set<std::string> commonWords;  // lower case
  std::unordered_set<std::string> speechVerbs;  // lower case
  std::unordered_set<std::string> personVerbs;  // lower case, words joined by one space
  std::unordered_set<std::string> placeCues;    // lower case, words joined by one space
  std::unordered_set<std::string> personCues;   // lower case, words joined by one space
  std::unordered_set<std::string> greetings;    // lower case, words joined by one space
  std::unordered_set<std::string> personFields; // lower case, words joined by one space
  std::unordered_set<std::string> calendarWords;  // lower case: weekdays and months in full
  std::unordered_set<std::string> placeWords;     // lower case: places of the gazetteer written as one word
  // The letter written for a shape read: at a word's start (a capital), and inside it (a small one).
  std::unordered_map<UChar32, UChar32> misreadCapitals;
  std::unordered_map<UChar32, UChar32> misreadSmall;
  std::unordered_set<std::string> organizationSuffixes;  // as written
  std::unordered_set<std::string> organizationHeads;
  std::unordered_set<std::string> placeHeads;
  std::unordered_set<std::string> placeSuffixes;
  std::unordered_set<std::string> placeFamilyNames;  // as written; each one of placeSuffixes
  // By first word; longest entries first.
  std::unordered_map<std::string, std::vector<GazetteerEntry>> gazetteer;
  // Everyday English words, lower case, sorted; views into the built-in list.
  std::vector<std::string_view> englishWords;

  NameTables();
  bool isEnglishWord(std::string_view lower) const;

 private:
  void addGazetteer(std::string_view file, EntityKind kind);
};

// The built-in tables, read on first use.
const NameTables& nameTables();

}  // namespace orlume::names
