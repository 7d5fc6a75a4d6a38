// A reader of the WordNet 3.0 database files (the index.*, data.*, *.exc and cntlist.rev files
// of a "dict" folder): which senses a word has, how often each was seen in the tagged corpus,
// the relations between senses, each sense's definition, and the base forms of inflected words
// (WordNet's own exception lists and suffix rules). Everything is read once by `load`; afterwards
// the lexicon is immutable and may be read from any thread.
//
// The packed tables (some 28 MB) are written to an unnamed file in the user's cache folder and
// read through a read-only mapping of it, so that a process living for days (the daemon) can hand
// their pages back to the page cache between uses instead of holding them all (see
// `releaseResidentPages`). Without a usable cache folder they stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orlume {

class WordNetLexicon {
 public:
  enum class PartOfSpeech : uint8_t { noun, verb, adjective, adverb };

  // The relations the embedding follows; the others in the files are skipped on reading.
  enum class Relation : uint8_t {
    hypernym,          // "@" and "@i": the more general sense (an instance's class)
    derivation,        // "+": the same root in another part of speech (discuss / discussion)
    similar,           // "&": an adjective's near synonym
    pertainym,         // "\": the noun an adjective pertains to, the adjective an adverb comes from
    attribute,         // "=": the noun an adjective is a value of, and back
    alsoSee,           // "^"
    topicDomain,       // ";c": the field a sense belongs to
    holonym,           // "#m", "#p", "#s": the whole a sense is a member, part or substance of
    verbGroup,         // "$"
    entailment,        // "*" and ">" (cause)
  };

  struct Pointer {
    Relation relation;
    uint32_t target;  // synset index
  };

  struct Synset {
    PartOfSpeech partOfSpeech;
    uint8_t lexicographerFile;  // the coarse topic (noun.food, verb.communication, ...)
    uint32_t firstPointer = 0;
    uint32_t pointerCount = 0;
    uint32_t firstWord = 0;
    uint32_t wordCount = 0;
    uint32_t glossOffset = 0;  // where `gloss` finds the definition in the lexicon's text
    uint32_t glossLength = 0;
  };

  // One sense of a lemma in one part of speech, in WordNet's order (most frequent first).
  struct Sense {
    uint32_t synset;
    PartOfSpeech partOfSpeech;
    uint16_t rank;      // 0 for the first sense of its part of speech
    uint16_t tagCount;  // times seen in the tagged corpus (0 when never)
  };

  // The folder the files are read from: $WNSEARCHDIR when set and not empty (WordNet's own
  // variable), else the system's WordNet folder.
  static std::filesystem::path defaultDirectory();
  // True when every file `load` needs is a readable regular file in `directory`.
  static bool isPresent(const std::filesystem::path& directory);
  // The folder of the unnamed file that backs the tables: the product's folder in the user's
  // cache home ($XDG_CACHE_HOME, else ~/.cache); nothing when neither is known.
  static std::optional<std::filesystem::path> defaultBackingFolder();
  // The process's one lexicon of `directory` (with the default backing folder), loaded at the
  // first call and shared while anyone holds it: the embedding engine and the redactor read the
  // same tables instead of each holding a copy. Throws what `load` throws; a failed load is tried
  // again at the next call. Thread-safe: concurrent first calls wait for the one load.
  static std::shared_ptr<const WordNetLexicon> shared(const std::filesystem::path& directory);
  // Throws std::runtime_error naming the file for a missing, unreadable or malformed file. The
  // tables go to an unnamed file in `backingFolder` (made when missing); they stay in memory when
  // no folder is given or no file can be made there. The file vanishes with the lexicon.
  static std::shared_ptr<const WordNetLexicon> load(
      const std::filesystem::path& directory,
      const std::optional<std::filesystem::path>& backingFolder = defaultBackingFolder());
  ~WordNetLexicon();
  WordNetLexicon(const WordNetLexicon&) = delete;
  WordNetLexicon& operator=(const WordNetLexicon&) = delete;

  // Whether the tables are read from a file mapping (else they are in memory).
  bool isFileBacked() const { return mappedBytes_ > 0; }
  // Gives the pages of the file mapping that this process holds back to the page cache; the next
  // read of each faults it in again from there. A no-op for tables in memory. Safe while other
  // threads read the lexicon.
  void releaseResidentPages() const;

  // The senses of a lemma as WordNet spells it (lower case, "_" between the words of a
  // collocation), all parts of speech, noun first. Empty for an unknown lemma.
  std::span<const Sense> senses(std::string_view lemma) const;
  bool contains(std::string_view lemma) const { return findLemma(lemma) != nullptr; }
  // The lemmas a lower-case word form may be an inflection of, in the order noun, verb,
  // adjective, adverb, without repeats: the form itself when it is a lemma, its exception-list
  // bases, and the bases WordNet's suffix rules give that are lemmas of that part of speech.
  std::vector<std::string> baseForms(std::string_view word) const;

  const Synset& synset(uint32_t index) const { return synsets_[index]; }
  size_t synsetCount() const { return synsets_.size(); }
  std::span<const Pointer> pointers(uint32_t synsetIndex) const;
  // The lemmas of a sense, lower case, "_" between the words of a collocation.
  std::vector<std::string_view> words(uint32_t synsetIndex) const;
  // A sense's definition, without the quoted examples.
  std::string_view gloss(uint32_t synsetIndex) const;
  // How rare a lower-case word is across all definitions, from 0 (in every one) to 1 (in none).
  float definitionRarity(std::string_view word) const;
  // How specific a sense is, from 0 (the root of its hierarchy) to 1 (a sense with nothing
  // below it): the share of its hierarchy that lies outside the sense's own subtree, on a
  // logarithmic scale. 1 for adjectives and adverbs, which have no hierarchy.
  float specificity(uint32_t synsetIndex) const { return specificity_[synsetIndex]; }

 private:
  WordNetLexicon() = default;
  struct Built;
  void adopt(Built&& built, const std::optional<std::filesystem::path>& backingFolder);

  // A lemma of the index: its text in lemmaText_ and its senses in senses_.
  struct LemmaEntry {
    uint32_t textOffset = 0;
    uint32_t textLength = 0;
    uint32_t firstSense = 0;
    uint32_t senseCount = 0;
  };
  std::string_view lemmaText(const LemmaEntry& entry) const { return lemmaText_.substr(entry.textOffset, entry.textLength); }
  const LemmaEntry* findLemma(std::string_view lemma) const;
  // One lemma of a sense in wordText_.
  struct TextSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  // How many definitions use each word, sorted by word; the words' text in definitionWordText_.
  struct DefinitionWord {
    uint32_t textOffset = 0;
    uint32_t textLength = 0;
    uint32_t uses = 0;
  };

  // The tables: views into the file mapping (mappedBytes_ long at mapping_) or into `inMemory_`.
  void* mapping_ = nullptr;
  size_t mappedBytes_ = 0;
  std::unique_ptr<std::byte[]> inMemory_;
  std::string_view glossText_;  // every definition, one after the other
  std::span<const Synset> synsets_;
  std::span<const Pointer> pointers_;
  std::string_view wordText_;        // every sense's lemmas, one after the other
  std::span<const TextSpan> words_;  // spans of wordText_
  std::string_view definitionWordText_;
  std::span<const DefinitionWord> definitionWords_;
  std::span<const float> specificity_;
  // The index, sorted by lemma and packed: a map of strings to vectors costs several times the
  // text it holds, and the lexicon lives as long as the process.
  std::string_view lemmaText_;
  std::span<const LemmaEntry> lemmas_;
  std::span<const Sense> senses_;
  // Per part of speech: inflected form -> base forms.
  std::unordered_map<std::string, std::vector<std::string>> exceptions_[4];
};

}  // namespace orlume
