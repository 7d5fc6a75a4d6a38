// One reading of one text by the name finder: the state the families of rules share. The
// pipeline (NameTagger.cpp) runs it; each family lives in the file its comment below names, its
// tables in NameTables. Private to the name finder.
#pragma once

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/Names/NameTables.hpp"
#include "OrlumeCore/Knowledge/Names/Words.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume::names {

// A word alone in a field of people, known to no word list, names someone only from this
// length on: shorter ones are a mail client's "Re", or a word's start cut by a window's edge.
inline constexpr int32_t kLeastLoneFieldName = 4;
// A terminal's full rows are told by their one length among the lines this many above and below
// a line, from this many characters on.
inline constexpr size_t kRowsAround = 4;
inline constexpr int32_t kLeastFullRow = 12;
// A word alone before a colon at the start of this many lines, where others speak too, is a
// chat's author ("Name: message"); on fewer it is as likely a label.
inline constexpr int kLeastAuthorLines = 3;
// A first name with a letter glued to its front is told from this many letters on (the glued
// one left out): a shorter word is as likely an everyday one.
inline constexpr int32_t kLeastGluedName = 3;
// A lone word is a place by a cue before it ("in Bergen") from this many letters on: a shorter one
// is as likely a piece of noise read as letters ("at Le").
inline constexpr int32_t kLeastCuedPlace = 3;
// A line is noise read as text where its pieces (symbols that are no writing, words of one or two
// letters no list knows, cut or glued words) are at least this many and outnumber its words.
inline constexpr int kLeastNoisePieces = 2;

// A word, or a gazetteer name of several words, as one piece of a run.
struct Unit {
  size_t first = 0;  // token indexes, inclusive
  size_t last = 0;
  std::optional<EntityKind> gazetteer;
};


class Tagging {
 public:
  Tagging(const UnicodeText& text, const NameTables& lex, const KnownNameKind& known)
      : text_(text), lex_(lex), known_(known), tokens_(tokenize(text)) {
    markPieces();
    markMisreadWords();
    makeUnits();
  }

  std::vector<ExtractedEntity> run();

 private:
  struct Part {
    size_t unit;
    bool connector;
  };

  // How a run stands as a chat's speaker: not at all; opening its line with a colon and its
  // message after it; the same in angle brackets; either after a time, or as a header with the
  // time after it; or alone on its line, the header of the message on the next one.
  enum class Speaker { none, atLineStart, bracketed, afterTime, aloneOnLine };

  const Token& token(size_t unit) const { return tokens_[units_[unit].first]; }
  bool single(size_t unit) const { return units_[unit].first == units_[unit].last; }
  bool isCommon(size_t unit) const { return lex_.commonWords.contains(token(unit).lower); }
  bool isMisread(size_t unit) const { return single(unit) && !units_[unit].gazetteer && token(unit).misread; }
  // The words (one to three) right after the run: "said", "is typing", "left a comment".
  bool speechVerbAfter(size_t unit) const { return verbAfter(unit, lex_.speechVerbs); }

  // Pieces of words that are no names (WordPieces.cpp).
  void markPieces();
  bool wrappedInto(const Token& t, const Token& next);
  bool isFullRow(int32_t at);
  void measureLines();
  bool isVowelless(const Token& t) const;
  std::optional<std::u32string> latinBaseLetters(const Token& t) const;
  bool isLiquidSyllable(const Token& t) const;
  bool isModeString(const Token& t) const;
  bool isModeColumn(icu::UnicodeString column) const;
  bool repeatsAPattern(const Token& t) const;
  bool isListed(const Token& t) const;
  bool gluedToSymbols(const Token& t) const;
  bool optionValue(const Token& t) const;

  // Name words misread, glued to a word beside them or left alone after noise (MisreadNames.cpp).
  void markMisreadWords();
  bool gluedToAKnownPerson(const std::vector<size_t>& run);
  void dropFamilyNamesAfterNoise();
  void classifyAroundMisread(const std::vector<size_t>& run);

  // Words that may be part of a name, joined into runs (Runs.cpp).
  void makeUnits();
  bool matches(size_t at, const GazetteerEntry& entry) const;
  Gap gapBetweenUnits(size_t a, size_t b) const;
  bool isGivenName(size_t unit) const;
  bool isFamilyName(size_t unit) const;
  bool isHonorific(size_t unit) const;
  bool isAllCapsSuffix(size_t unit) const;
  bool isConnector(size_t unit) const;
  bool isCandidate(size_t unit) const;
  bool onlyAsMisread(size_t unit) const;
  bool isPlainCandidate(size_t unit) const;
  bool mayJoinAcrossLine(const std::vector<Part>& chain, size_t next) const;
  bool isGlued(size_t unit) const;
  void classifyChain(const std::vector<Part>& chain);

  // What names nothing however its words read: labels, cut dates, pictures, window edges (NotNames.cpp).
  void emit(EntityKind kind, size_t firstUnit, size_t lastUnit, bool namedInText = false);
  bool standsAsLabel(size_t unit) const;
  bool cutCalendarWord(size_t unit) const;
  bool readFromAPicture(size_t unit) const;
  bool endsAtColumnBreak(size_t unit) const;
  bool gluedNameWordAfter(size_t unit) const;
  bool onNoisyLine(size_t firstUnit, size_t lastUnit) const;

  // What a run's own words say it names (WordEvidence.cpp).
  void classifyRun(std::vector<size_t> run);
  void classifyWrittenRun(std::vector<size_t> run);
  std::string nameNorm(size_t firstUnit, size_t lastUnit) const;
  bool classifyWhole(const std::vector<size_t>& run);
  std::optional<EntityKind> kindByItsWords(const std::vector<size_t>& run) const;
  bool personDespitePlaceSuffix(const std::vector<size_t>& run) const;
  bool placeOnlyByItsLastWord(const std::vector<size_t>& run) const;
  bool speaksWithAPlaceWordLast(const std::vector<size_t>& run) const;
  bool isNameShaped(size_t unit) const;
  bool hasInnerCapital(size_t unit) const;

  // What the text around a run says of a person (PersonEvidence.cpp).
  bool classifyByPersonEvidence(const std::vector<size_t>& run);
  bool isHandle(size_t unit) const;
  bool mailAddressAfter(size_t unit) const;
  bool mailAddressOfName(size_t firstUnit, size_t lastUnit) const;
  bool personCueBefore(size_t unit, const std::unordered_set<std::string>& cues) const;
  bool verbAfter(size_t unit, const std::unordered_set<std::string>& verbs) const;

  // Fields of people and field labels (Fields.cpp).
  int32_t lineStart(int32_t at) const;
  bool personFieldLine(size_t firstUnit, size_t lastUnit) const;
  bool valueOnLineAfterLabel(size_t at) const;
  bool fieldReachesUpTo(int32_t from, int32_t end) const;
  bool isFieldLabel(size_t firstUnit, size_t lastUnit) const;

  // A chat's speakers (ChatSpeakers.cpp).
  Speaker speakerAt(size_t firstUnit, size_t lastUnit) const;

  // What the text around a run says of a place (PlaceEvidence.cpp).
  bool placeCueBefore(size_t unit) const;

  // A name is one thing wherever it stands (Repetition.cpp).
  void resolveByRepetition();
  std::optional<EntityKind> coordinatedKind(const std::vector<size_t>& run) const;

  const UnicodeText& text_;
  const NameTables& lex_;
  const KnownNameKind& known_;
  std::vector<Token> tokens_;
  std::vector<Unit> units_;
  std::vector<ExtractedEntity> found_;
  std::vector<int32_t> lineStarts_;   // measured on first need
  std::vector<int32_t> lineLengths_;
  std::vector<std::vector<size_t>> unresolved_;  // runs that named nothing, whole
  std::vector<std::vector<size_t>> placesByLastWord_;  // places but for a person of that name
  std::vector<std::vector<size_t>> speakersByLastWord_;  // labels but for a speaker on two lines
  std::vector<std::string> speakers_;            // normalised names of speakers without a time stamp
  std::vector<std::string> loneSpeakers_;        // the same, of one word before a colon at a line's start
};

}  // namespace orlume::names
