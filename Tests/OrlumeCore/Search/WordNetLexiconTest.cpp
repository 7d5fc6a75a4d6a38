// Where the lexicon's tables live: an unnamed file in the cache folder, read through a mapping
// whose pages can be handed back, or memory when no file can be made. Either way every lookup
// answers the same, before and after the pages went back.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "OrlumeCore/Governance/ProcessHeap.hpp"
#include "OrlumeCore/Search/WordNetLexicon.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// What a set of lookups answers, flattened to text so that two lexicons can be compared whole.
std::string lookups(const WordNetLexicon& lexicon) {
  std::string seen;
  for (const char* word : {"dog", "run", "quick", "quickly", "golden_retriever", "invoice", "geese", "zzzz"}) {
    seen += std::string(word) + ":";
    for (const WordNetLexicon::Sense& sense : lexicon.senses(word)) {
      seen += " " + std::to_string(sense.synset) + "/" + std::to_string(sense.rank) + "/" +
              std::to_string(sense.tagCount) + " [" + std::string(lexicon.gloss(sense.synset)) + "]";
      for (const std::string_view lemma : lexicon.words(sense.synset)) seen += " " + std::string(lemma);
      for (const WordNetLexicon::Pointer& pointer : lexicon.pointers(sense.synset)) {
        seen += " >" + std::to_string(pointer.target);
      }
      seen += " s" + std::to_string(lexicon.specificity(sense.synset));
    }
    for (const std::string& base : lexicon.baseForms(word)) seen += " base:" + base;
    seen += " rarity " + std::to_string(lexicon.definitionRarity(word)) + "\n";
  }
  return seen;
}

// Reads every definition, as hours of embedding varied text would.
size_t readEveryDefinition(const WordNetLexicon& lexicon) {
  size_t letters = 0;
  for (uint32_t synset = 0; synset < lexicon.synsetCount(); ++synset) letters += lexicon.gloss(synset).size();
  return letters;
}

TEST(WordNetLexiconTest, FileBackedTablesAnswerAsTablesInMemoryAndLeaveNoFileBehind) {
  const TemporaryDirectory cache;
  const fs::path folder = cache.path() / "product";
  const auto mapped = WordNetLexicon::load(WordNetLexicon::defaultDirectory(), folder);
  const auto inMemory = WordNetLexicon::load(WordNetLexicon::defaultDirectory(), std::nullopt);
  EXPECT_TRUE(mapped->isFileBacked());
  EXPECT_FALSE(inMemory->isFileBacked());
  EXPECT_EQ(mapped->synsetCount(), inMemory->synsetCount());
  EXPECT_GT(mapped->synsetCount(), 100000u);
  const std::string expected = lookups(*inMemory);
  EXPECT_NE(expected.find("dog: "), std::string::npos) << expected;
  EXPECT_EQ(lookups(*mapped), expected);
  // The backing file has no name: the folder is made but stays empty.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(WordNetLexiconTest, HandedBackPagesLeaveTheProcessAndAreReadAgainOnUse) {
  const TemporaryDirectory cache;
  const auto lexicon = WordNetLexicon::load(WordNetLexicon::defaultDirectory(), cache.path());
  ASSERT_TRUE(lexicon->isFileBacked());
  const std::string before = lookups(*lexicon);
  const size_t letters = readEveryDefinition(*lexicon);
  const int64_t touched = ProcessHeap::residentBytes();
  lexicon->releaseResidentPages();
  const int64_t released = ProcessHeap::residentBytes();
  // The definitions alone take some 8 MB of the tables.
  EXPECT_GT(touched - released, int64_t{6} << 20) << "resident " << touched << " then " << released;
  EXPECT_EQ(lookups(*lexicon), before);
  EXPECT_EQ(readEveryDefinition(*lexicon), letters);
}

TEST(WordNetLexiconTest, WithoutAUsableFolderTheTablesStayInMemory) {
  const TemporaryDirectory cache;
  const fs::path file = cache.path() / "a-file";
  std::ofstream(file) << "not a folder";
  const auto lexicon = WordNetLexicon::load(WordNetLexicon::defaultDirectory(), file / "cache");
  EXPECT_FALSE(lexicon->isFileBacked());
  lexicon->releaseResidentPages();  // nothing to hand back; the tables stay readable
  EXPECT_EQ(lookups(*lexicon), lookups(*WordNetLexicon::load(WordNetLexicon::defaultDirectory(), std::nullopt)));
}

// The embedding engine and the redactor ask for the same folder: one copy of the tables serves
// both while either holds it; a folder that cannot be read fails each time it is asked for.
TEST(WordNetLexiconTest, OneLexiconOfAFolderIsSharedByEveryoneWhoHoldsIt) {
  const fs::path directory = WordNetLexicon::defaultDirectory();
  const auto first = WordNetLexicon::shared(directory);
  EXPECT_EQ(WordNetLexicon::shared(directory).get(), first.get());
  EXPECT_EQ(lookups(*first), lookups(*WordNetLexicon::load(directory, std::nullopt)));
  TemporaryDirectory empty;
  EXPECT_THROW(WordNetLexicon::shared(empty.path()), std::runtime_error);
  EXPECT_THROW(WordNetLexicon::shared(empty.path()), std::runtime_error);
}

}  // namespace
}  // namespace orlume
