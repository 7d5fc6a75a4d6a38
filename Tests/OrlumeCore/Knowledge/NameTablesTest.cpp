#include "OrlumeCore/Knowledge/Names/NameTables.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace orlume::names {
namespace {

std::string errorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no error";
}

// A list's rows keep their lines; blanks around a row, empty lines and comments are no rows.
TEST(NameTables, RowsKeepTheirLinesAndSkipCommentsAndBlanks) {
  const auto rows = readNameTable("cues.txt", "# cues\n\n  with \r\nflew to\n\tnear\n at\n", 2);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "with");
  EXPECT_EQ(rows[0].line, 3);
  EXPECT_EQ(rows[1].text, "flew to");
  EXPECT_EQ(rows[1].line, 4);
  EXPECT_EQ(rows[2].text, "near") << "a tab before a row is a blank around it";
  EXPECT_EQ(rows[3].text, "at") << "one blank before a row";
}

// A row no rule can match stops the reading with its file and line: one word too many (at the
// list's limit it is read), a tab inside, two spaces inside.
TEST(NameTables, ARowNoRuleCanMatchNamesItsFileAndLine) {
  EXPECT_EQ(readNameTable("verbs.txt", "said\nis typing now\n", 3).size(), 2u);
  EXPECT_EQ(errorOf([] { readNameTable("verbs.txt", "said\nis typing now here\n", 3); }),
            "verbs.txt line 2: more words than the list's rule reads (3): is typing now here");
  EXPECT_EQ(errorOf([] { readNameTable("given.txt", "Ada\n# x\nAda Quill\n", 1); }),
            "given.txt line 3: more words than the list's rule reads (1): Ada Quill");
  EXPECT_EQ(errorOf([] { readNameTable("cues.txt", "flew\tto\n", 2); }),
            "cues.txt line 1: a tab or a control character inside the entry: flew\tto");
  EXPECT_EQ(errorOf([] { readNameTable("cues.txt", "\nflew  to\n", 2); }),
            "cues.txt line 2: two spaces inside the entry: flew  to");
}

// The misread letters are a shape and the letter written, by case; another row is named.
TEST(NameTables, MisreadLettersAreAShapeAndALetterOfACase) {
  const MisreadLetters letters = readMisreadLetters("misread.txt", "l I\n0 o\n");
  EXPECT_EQ(letters.capitals.at(U'l'), U'I');
  EXPECT_EQ(letters.small.at(U'0'), U'o');
  EXPECT_EQ(letters.capitals.count(U'0'), 0u);
  EXPECT_EQ(errorOf([] { readMisreadLetters("misread.txt", "l I\nrnm\n"); }),
            "misread.txt line 2: not a shape and the letter written: rnm");
  EXPECT_EQ(errorOf([] { readMisreadLetters("misread.txt", "l I\n1 2\n"); }),
            "misread.txt line 2: the letter written is no letter of a case: 1 2");
}

// A list that must keep within another names a row outside it.
TEST(NameTables, ASubsetTableNamesARowOutsideItsWhole) {
  const std::unordered_set<std::string> suffixes{"Park", "Marsh", "Station"};
  EXPECT_EQ(readSubsetTable("family.txt", "Park\nMarsh\n", suffixes, "suffixes.txt"),
            (std::unordered_set<std::string>{"Park", "Marsh"}));
  EXPECT_EQ(errorOf([&] { readSubsetTable("family.txt", "Park\n\nRivers\n", suffixes, "suffixes.txt"); }),
            "family.txt line 3: not an entry of suffixes.txt: Rivers");
}

// Every built-in list reads.
TEST(NameTables, TheBuiltInTablesRead) {
  const NameTables& tables = nameTables();
  EXPECT_TRUE(tables.givenNames.contains("jonas"));
  EXPECT_TRUE(tables.placeSuffixes.contains("Park"));
  EXPECT_TRUE(tables.personFields.contains("owner"));
  EXPECT_FALSE(tables.misreadCapitals.empty());
  EXPECT_TRUE(tables.placeFamilyNames.contains("Marsh"));
}

}  // namespace
}  // namespace orlume::names
