#include "OrlumeCore/Search/WordNetLexicon.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

using PartOfSpeech = WordNetLexicon::PartOfSpeech;
using Relation = WordNetLexicon::Relation;

constexpr const char* kPosNames[4] = {"noun", "verb", "adj", "adv"};
constexpr PartOfSpeech kAllPos[4] = {PartOfSpeech::noun, PartOfSpeech::verb, PartOfSpeech::adjective,
                                     PartOfSpeech::adverb};

struct Suffix {
  std::string_view ending;
  std::string_view replacement;
};
// WordNet's detachment rules, per part of speech.
constexpr Suffix kNounSuffixes[] = {{"s", ""},    {"ses", "s"},   {"xes", "x"}, {"zes", "z"},
                                    {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
constexpr Suffix kVerbSuffixes[] = {{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                                    {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
constexpr Suffix kAdjectiveSuffixes[] = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};

std::span<const Suffix> suffixesOf(PartOfSpeech pos) {
  switch (pos) {
    case PartOfSpeech::noun: return kNounSuffixes;
    case PartOfSpeech::verb: return kVerbSuffixes;
    case PartOfSpeech::adjective: return kAdjectiveSuffixes;
    case PartOfSpeech::adverb: return {};
  }
  return {};
}

std::optional<PartOfSpeech> posOfLetter(char letter) {
  switch (letter) {
    case 'n': return PartOfSpeech::noun;
    case 'v': return PartOfSpeech::verb;
    case 'a':
    case 's': return PartOfSpeech::adjective;
    case 'r': return PartOfSpeech::adverb;
    default: return std::nullopt;
  }
}

std::optional<Relation> relationOf(std::string_view symbol) {
  if (symbol == "@" || symbol == "@i") return Relation::hypernym;
  if (symbol == "+") return Relation::derivation;
  if (symbol == "&") return Relation::similar;
  if (symbol == "\\") return Relation::pertainym;
  if (symbol == "=") return Relation::attribute;
  if (symbol == "^") return Relation::alsoSee;
  if (symbol == ";c") return Relation::topicDomain;
  if (symbol == "#m" || symbol == "#p" || symbol == "#s") return Relation::holonym;
  if (symbol == "$") return Relation::verbGroup;
  if (symbol == "*" || symbol == ">") return Relation::entailment;
  return std::nullopt;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the WordNet file " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the WordNet file " + path.string());
  return std::move(contents).str();
}

// Splits a line at single spaces as the files lay them out; consumes fields one by one.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}
  std::string_view next() {
    while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
    const size_t end = std::min(rest_.find(' '), rest_.size());
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end);
    if (field.empty()) throw std::runtime_error("line ends early");
    return field;
  }
  uint32_t number(int base = 10) {
    const std::string_view field = next();
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (error != std::errc() || end != field.data() + field.size()) {
      throw std::runtime_error("\"" + std::string(field) + "\" is not a number");
    }
    return value;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

template <class Visit>
void forEachLine(std::string_view text, const fs::path& file, Visit visit) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // The licence at the top of each file is indented; nothing else is.
    if (line.empty() || line.front() == ' ') continue;
    try {
      visit(line);
    } catch (const std::exception& error) {
      throw std::runtime_error("malformed WordNet file " + file.string() + " at line " + std::to_string(lineNumber) +
                               ": " + error.what());
    }
  }
}

uint64_t synsetKey(PartOfSpeech pos, uint32_t offset) { return (static_cast<uint64_t>(pos) << 32) | offset; }

std::string_view definitionOf(std::string_view gloss) {
  // "definition; "example"; "example"": the examples only repeat words in use.
  const size_t examples = gloss.find("; \"");
  if (examples != std::string_view::npos) gloss = gloss.substr(0, examples);
  if (!gloss.empty() && gloss.front() == '"') gloss = {};  // examples only
  while (!gloss.empty() && (gloss.back() == ' ' || gloss.back() == '\r')) gloss.remove_suffix(1);
  return gloss;
}

}  // namespace

// The tables as `load` builds them, before they move to their lasting place.
struct WordNetLexicon::Built {
  std::string glossText;
  std::vector<Synset> synsets;
  std::vector<Pointer> pointers;
  std::string wordText;
  std::vector<TextSpan> words;
  std::string definitionWordText;
  std::vector<DefinitionWord> definitionWords;
  std::vector<float> specificity;
  std::string lemmaText;
  std::vector<LemmaEntry> lemmas;
  std::vector<Sense> senses;
};

namespace {

// One table's bytes and where they go in the packed image.
struct Section {
  const void* data;
  size_t bytes;
  size_t offset = 0;
};

template <class Container>
Section sectionOf(const Container& container) {
  return Section{container.data(), container.size() * sizeof(*container.data())};
}

// Writes the image to an unnamed file in `folder` and maps it read-only; nothing when no file can
// be made, written or mapped there.
void* mapImage(const fs::path& folder, const std::vector<Section>& sections, size_t total) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  bool written = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
  for (const Section& section : sections) {
    const auto* bytes = static_cast<const char*>(section.data);
    size_t done = 0;
    while (written && done < section.bytes) {
      const ssize_t wrote = ::pwrite(fd, bytes + done, section.bytes - done, static_cast<off_t>(section.offset + done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) written = false;
      else done += static_cast<size_t>(wrote);
    }
  }
  void* mapping = written ? ::mmap(nullptr, total, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);  // the mapping keeps the file; it goes when the mapping does
  if (mapping == MAP_FAILED) return nullptr;
  // Lookups jump about the tables: reading ahead would only bring in pages nobody asked for.
  ::madvise(mapping, total, MADV_RANDOM);
  return mapping;
}

}  // namespace

std::optional<fs::path> WordNetLexicon::defaultBackingFolder() {
  try {
    return XdgDirectories().cacheHome() / OrlumeStore::productFolderName;
  } catch (const XdgDirectories::Error&) {
    return std::nullopt;
  }
}

void WordNetLexicon::adopt(Built&& built, const std::optional<fs::path>& backingFolder) {
  std::vector<Section> sections = {sectionOf(built.glossText),  sectionOf(built.synsets),
                                   sectionOf(built.pointers),   sectionOf(built.wordText),
                                   sectionOf(built.words),      sectionOf(built.definitionWordText),
                                   sectionOf(built.definitionWords), sectionOf(built.specificity),
                                   sectionOf(built.lemmaText),  sectionOf(built.lemmas),
                                   sectionOf(built.senses)};
  size_t total = 0;
  for (Section& section : sections) {
    section.offset = total;
    total += (section.bytes + 15) & ~size_t{15};  // every table aligned for its elements
  }
  total = std::max<size_t>(total, 1);
  std::byte* base = nullptr;
  if (backingFolder) {
    mapping_ = mapImage(*backingFolder, sections, total);
    if (mapping_ != nullptr) {
      mappedBytes_ = total;
      base = static_cast<std::byte*>(mapping_);
    }
  }
  if (base == nullptr) {
    inMemory_ = std::make_unique<std::byte[]>(total);
    base = inMemory_.get();
    for (const Section& section : sections) {
      if (section.bytes > 0) std::memcpy(base + section.offset, section.data, section.bytes);
    }
  }
  const auto text = [&](size_t i) {
    return std::string_view(reinterpret_cast<const char*>(base + sections[i].offset), sections[i].bytes);
  };
  const auto table = [&]<class T>(size_t i, const std::vector<T>&) {
    return std::span<const T>(reinterpret_cast<const T*>(base + sections[i].offset), sections[i].bytes / sizeof(T));
  };
  glossText_ = text(0);
  synsets_ = table(1, built.synsets);
  pointers_ = table(2, built.pointers);
  wordText_ = text(3);
  words_ = table(4, built.words);
  definitionWordText_ = text(5);
  definitionWords_ = table(6, built.definitionWords);
  specificity_ = table(7, built.specificity);
  lemmaText_ = text(8);
  lemmas_ = table(9, built.lemmas);
  senses_ = table(10, built.senses);
  built = Built{};
}

WordNetLexicon::~WordNetLexicon() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappedBytes_);
}

void WordNetLexicon::releaseResidentPages() const {
  if (mapping_ != nullptr) ::madvise(mapping_, mappedBytes_, MADV_DONTNEED);
}

fs::path WordNetLexicon::defaultDirectory() {
  if (const char* configured = std::getenv("WNSEARCHDIR"); configured != nullptr && *configured != '\0') {
    return fs::path(configured);
  }
  return fs::path("/usr/share/wordnet");
}

bool WordNetLexicon::isPresent(const fs::path& directory) {
  for (const char* pos : kPosNames) {
    for (const std::string& name : {std::string("index.") + pos, std::string("data.") + pos}) {
      std::error_code ec;
      if (!fs::is_regular_file(directory / name, ec)) return false;
      if (::access((directory / name).c_str(), R_OK) != 0) return false;
    }
  }
  return true;
}

std::shared_ptr<const WordNetLexicon> WordNetLexicon::shared(const fs::path& directory) {
  static std::mutex mu;
  static std::map<fs::path, std::weak_ptr<const WordNetLexicon>> loaded;  // guarded by mu
  std::lock_guard lock(mu);
  std::weak_ptr<const WordNetLexicon>& kept = loaded[directory];
  if (auto lexicon = kept.lock()) return lexicon;
  std::shared_ptr<const WordNetLexicon> lexicon = load(directory);
  kept = lexicon;
  return lexicon;
}

std::shared_ptr<const WordNetLexicon> WordNetLexicon::load(const fs::path& directory,
                                                           const std::optional<fs::path>& backingFolder) {
  std::shared_ptr<WordNetLexicon> lexicon(new WordNetLexicon());
  Built built;
  // Where each synset's definition lies in glossText_; the views are made once it is complete.
  struct GlossSpan {
    size_t offset = 0;
    size_t length = 0;
  };
  std::vector<GlossSpan> glossSpans;

  struct RawPointer {
    Relation relation;
    PartOfSpeech pos;
    uint32_t offset;
  };
  std::vector<RawPointer> raw;
  std::unordered_map<uint64_t, uint32_t> indexOfKey;
  std::unordered_map<std::string, std::vector<Sense>> index;  // packed into the lexicon at the end
  std::vector<std::pair<uint32_t, uint32_t>> wordSpans;          // offset and length in wordText_

  for (const PartOfSpeech pos : kAllPos) {
    const fs::path file = directory / (std::string("data.") + kPosNames[static_cast<int>(pos)]);
    const std::string text = readFile(file);
    forEachLine(text, file, [&](std::string_view line) {
      Fields fields(line);
      const uint32_t offset = fields.number();
      Synset synset{};
      synset.partOfSpeech = pos;
      synset.lexicographerFile = static_cast<uint8_t>(fields.number());
      fields.next();  // the synset type (a satellite "s" reads as an adjective)
      const uint32_t wordCount = fields.number(16);
      synset.firstWord = static_cast<uint32_t>(wordSpans.size());
      synset.wordCount = wordCount;
      for (uint32_t i = 0; i < wordCount; ++i) {
        std::string word(fields.next());
        // Adjectives may carry their position: "(a)", "(p)", "(ip)".
        if (const size_t marker = word.find('('); marker != std::string::npos) word.resize(marker);
        for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        wordSpans.emplace_back(static_cast<uint32_t>(built.wordText.size()), static_cast<uint32_t>(word.size()));
        built.wordText.append(word);
        fields.next();  // lexical id
      }
      const uint32_t pointerCount = fields.number();
      synset.firstPointer = static_cast<uint32_t>(raw.size());
      for (uint32_t i = 0; i < pointerCount; ++i) {
        const std::string_view symbol = fields.next();
        const uint32_t target = fields.number();
        const std::string_view targetPos = fields.next();
        fields.next();  // source/target word numbers
        const auto relation = relationOf(symbol);
        const auto targetPart = posOfLetter(targetPos.empty() ? '?' : targetPos.front());
        if (relation && targetPart) raw.push_back(RawPointer{*relation, *targetPart, target});
      }
      synset.pointerCount = static_cast<uint32_t>(raw.size()) - synset.firstPointer;
      const std::string_view rest = fields.rest();
      const size_t bar = rest.find("| ");
      const std::string_view gloss = bar == std::string_view::npos ? std::string_view{} : definitionOf(rest.substr(bar + 2));
      glossSpans.push_back({built.glossText.size(), gloss.size()});
      built.glossText.append(gloss);
      indexOfKey.emplace(synsetKey(pos, offset), static_cast<uint32_t>(built.synsets.size()));
      built.synsets.push_back(synset);
    });
  }

  built.words.reserve(wordSpans.size());
  for (const auto& [offset, length] : wordSpans) built.words.push_back(TextSpan{offset, length});
  for (size_t i = 0; i < built.synsets.size(); ++i) {
    built.synsets[i].glossOffset = static_cast<uint32_t>(glossSpans[i].offset);
    built.synsets[i].glossLength = static_cast<uint32_t>(glossSpans[i].length);
  }

  // Pointers to synsets that are not in the files are dropped.
  for (Synset& synset : built.synsets) {
    const uint32_t first = static_cast<uint32_t>(built.pointers.size());
    for (uint32_t i = synset.firstPointer; i < synset.firstPointer + synset.pointerCount; ++i) {
      const auto target = indexOfKey.find(synsetKey(raw[i].pos, raw[i].offset));
      if (target != indexOfKey.end()) built.pointers.push_back(Pointer{raw[i].relation, target->second});
    }
    synset.firstPointer = first;
    synset.pointerCount = static_cast<uint32_t>(built.pointers.size()) - first;
  }

  for (const PartOfSpeech pos : kAllPos) {
    const fs::path file = directory / (std::string("index.") + kPosNames[static_cast<int>(pos)]);
    const std::string text = readFile(file);
    forEachLine(text, file, [&](std::string_view line) {
      Fields fields(line);
      const std::string lemma(fields.next());
      fields.next();  // part of speech
      const uint32_t synsetCount = fields.number();
      const uint32_t pointerKinds = fields.number();
      for (uint32_t i = 0; i < pointerKinds; ++i) fields.next();
      fields.number();  // sense count (the same as the synset count)
      fields.number();  // senses seen in the tagged corpus
      std::vector<Sense>& senses = index[lemma];
      for (uint32_t rank = 0; rank < synsetCount; ++rank) {
        const uint32_t offset = fields.number();
        const auto target = indexOfKey.find(synsetKey(pos, offset));
        if (target == indexOfKey.end()) continue;
        senses.push_back(Sense{target->second, pos, static_cast<uint16_t>(rank), 0});
      }
    });
  }

  // How often each sense was seen: "lemma%<type>:... <sense number> <count>". Optional.
  if (const fs::path counts = directory / "cntlist.rev"; fs::exists(counts)) {
    const std::string text = readFile(counts);
    forEachLine(text, counts, [&](std::string_view line) {
      Fields fields(line);
      const std::string_view key = fields.next();
      const uint32_t senseNumber = fields.number();
      const uint32_t count = fields.number();
      const size_t percent = key.find('%');
      if (percent == std::string_view::npos || percent + 1 >= key.size() || senseNumber == 0) return;
      static constexpr PartOfSpeech kOfType[] = {PartOfSpeech::noun, PartOfSpeech::noun, PartOfSpeech::verb,
                                                 PartOfSpeech::adjective, PartOfSpeech::adverb,
                                                 PartOfSpeech::adjective};
      const int type = key[percent + 1] - '0';
      if (type < 1 || type > 5) return;
      const auto entry = index.find(std::string(key.substr(0, percent)));
      if (entry == index.end()) return;
      for (Sense& sense : entry->second) {
        if (sense.partOfSpeech == kOfType[type] && sense.rank + 1u == senseNumber) {
          sense.tagCount = static_cast<uint16_t>(std::min<uint32_t>(count, 65535));
        }
      }
    });
  }

  for (const PartOfSpeech pos : kAllPos) {
    const fs::path file = directory / (std::string(kPosNames[static_cast<int>(pos)]) + ".exc");
    if (!fs::exists(file)) continue;
    const std::string text = readFile(file);
    auto& exceptions = lexicon->exceptions_[static_cast<int>(pos)];
    forEachLine(text, file, [&](std::string_view line) {
      Fields fields(line);
      std::vector<std::string>& bases = exceptions[std::string(fields.next())];
      while (!fields.rest().empty() && fields.rest().find_first_not_of(" \r") != std::string_view::npos) {
        bases.emplace_back(fields.next());
      }
    });
  }

  // How many definitions use each word.
  std::unordered_map<std::string, uint32_t> definitionFrequency;
  for (const Synset& synset : built.synsets) {
    const std::string_view gloss = std::string_view(built.glossText).substr(synset.glossOffset, synset.glossLength);
    std::vector<std::string> seen;
    std::string current;
    for (size_t i = 0; i <= gloss.size(); ++i) {
      const char c = i < gloss.size() ? gloss[i] : ' ';
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        current.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      } else if (!current.empty()) {
        if (std::find(seen.begin(), seen.end(), current) == seen.end()) seen.push_back(current);
        current.clear();
      }
    }
    for (std::string& word : seen) ++definitionFrequency[std::move(word)];
  }
  {
    std::vector<const std::pair<const std::string, uint32_t>*> ordered;
    ordered.reserve(definitionFrequency.size());
    for (const auto& entry : definitionFrequency) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    built.definitionWords.reserve(ordered.size());
    for (const auto* entry : ordered) {
      built.definitionWords.push_back(
          DefinitionWord{.textOffset = static_cast<uint32_t>(built.definitionWordText.size()),
                         .textLength = static_cast<uint32_t>(entry->first.size()),
                         .uses = entry->second});
      built.definitionWordText.append(entry->first);
    }
  }

  // Specificity from the size of each sense's subtree (below it through the hypernym links).
  const size_t n = built.synsets.size();
  std::vector<std::vector<uint32_t>> children(n);
  std::vector<size_t> perPos(4, 0);
  for (uint32_t i = 0; i < n; ++i) {
    ++perPos[static_cast<int>(built.synsets[i].partOfSpeech)];
    const Synset& synset = built.synsets[i];
    for (uint32_t p = synset.firstPointer; p < synset.firstPointer + synset.pointerCount; ++p) {
      const Pointer& pointer = built.pointers[p];
      if (pointer.relation == Relation::hypernym) children[pointer.target].push_back(i);
    }
  }
  std::vector<double> below(n, 0.0);  // 0: not computed yet
  const std::function<double(uint32_t, int)> subtree = [&](uint32_t i, int depth) -> double {
    if (below[i] > 0) return below[i];
    double size = 1;
    if (depth < 64) {  // the hierarchy is a few dozen levels deep; a cycle in bad data stops here
      below[i] = 1;
      for (const uint32_t child : children[i]) size += subtree(child, depth + 1);
    }
    below[i] = size;
    return size;
  };
  built.specificity.assign(n, 1.0F);
  for (uint32_t i = 0; i < n; ++i) {
    const PartOfSpeech pos = built.synsets[i].partOfSpeech;
    if (pos != PartOfSpeech::noun && pos != PartOfSpeech::verb) continue;
    const double total = static_cast<double>(perPos[static_cast<int>(pos)]) + 1;
    const double share = std::min(subtree(i, 0), total);
    built.specificity[i] = static_cast<float>(std::clamp(1.0 - std::log(share) / std::log(total), 0.0, 1.0));
  }
  std::vector<const std::pair<const std::string, std::vector<Sense>>*> ordered;
  ordered.reserve(index.size());
  size_t textBytes = 0;
  size_t senseCount = 0;
  for (const auto& entry : index) {
    ordered.push_back(&entry);
    textBytes += entry.first.size();
    senseCount += entry.second.size();
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  built.lemmaText.reserve(textBytes);
  built.lemmas.reserve(ordered.size());
  built.senses.reserve(senseCount);
  for (const auto* entry : ordered) {
    built.lemmas.push_back(LemmaEntry{.textOffset = static_cast<uint32_t>(built.lemmaText.size()),
                                          .textLength = static_cast<uint32_t>(entry->first.size()),
                                          .firstSense = static_cast<uint32_t>(built.senses.size()),
                                          .senseCount = static_cast<uint32_t>(entry->second.size())});
    built.lemmaText.append(entry->first);
    built.senses.insert(built.senses.end(), entry->second.begin(), entry->second.end());
  }

  lexicon->adopt(std::move(built), backingFolder);
  return lexicon;
}

const WordNetLexicon::LemmaEntry* WordNetLexicon::findLemma(std::string_view lemma) const {
  const auto found = std::lower_bound(lemmas_.begin(), lemmas_.end(), lemma,
                                      [this](const LemmaEntry& entry, std::string_view wanted) {
                                        return lemmaText(entry) < wanted;
                                      });
  return found != lemmas_.end() && lemmaText(*found) == lemma ? &*found : nullptr;
}

std::span<const WordNetLexicon::Sense> WordNetLexicon::senses(std::string_view lemma) const {
  const LemmaEntry* entry = findLemma(lemma);
  if (entry == nullptr) return {};
  return senses_.subspan(entry->firstSense, entry->senseCount);
}

std::span<const WordNetLexicon::Pointer> WordNetLexicon::pointers(uint32_t synsetIndex) const {
  const Synset& synset = synsets_[synsetIndex];
  return pointers_.subspan(synset.firstPointer, synset.pointerCount);
}

std::vector<std::string_view> WordNetLexicon::words(uint32_t synsetIndex) const {
  const Synset& synset = synsets_[synsetIndex];
  std::vector<std::string_view> lemmas;
  lemmas.reserve(synset.wordCount);
  for (const TextSpan& span : words_.subspan(synset.firstWord, synset.wordCount)) {
    lemmas.push_back(wordText_.substr(span.offset, span.length));
  }
  return lemmas;
}

std::string_view WordNetLexicon::gloss(uint32_t synsetIndex) const {
  const Synset& synset = synsets_[synsetIndex];
  return glossText_.substr(synset.glossOffset, synset.glossLength);
}

float WordNetLexicon::definitionRarity(std::string_view word) const {
  const auto textOf = [this](const DefinitionWord& entry) {
    return definitionWordText_.substr(entry.textOffset, entry.textLength);
  };
  const auto found = std::lower_bound(definitionWords_.begin(), definitionWords_.end(), word,
                                      [&](const DefinitionWord& entry, std::string_view wanted) {
                                        return textOf(entry) < wanted;
                                      });
  const double uses = found != definitionWords_.end() && textOf(*found) == word ? found->uses : 0.0;
  const double total = static_cast<double>(synsets_.size()) + 1;
  return static_cast<float>(std::clamp(std::log(total / (1 + uses)) / std::log(total), 0.0, 1.0));
}

std::vector<std::string> WordNetLexicon::baseForms(std::string_view word) const {
  std::vector<std::string> forms;
  const auto add = [&](std::string form) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  };
  const auto isLemmaOf = [&](const std::string& form, PartOfSpeech pos) {
    const std::span<const Sense> found = senses(form);
    return std::any_of(found.begin(), found.end(), [pos](const Sense& sense) { return sense.partOfSpeech == pos; });
  };
  const std::string form(word);
  for (const PartOfSpeech pos : kAllPos) {
    if (isLemmaOf(form, pos)) add(form);
    const auto& exceptions = exceptions_[static_cast<int>(pos)];
    if (const auto listed = exceptions.find(form); listed != exceptions.end()) {
      for (const std::string& base : listed->second) {
        if (isLemmaOf(base, pos)) add(base);
      }
    }
    for (const Suffix& suffix : suffixesOf(pos)) {
      if (form.size() <= suffix.ending.size() || !form.ends_with(suffix.ending)) continue;
      std::string base = form.substr(0, form.size() - suffix.ending.size()) + std::string(suffix.replacement);
      if (isLemmaOf(base, pos)) add(std::move(base));
    }
  }
  return forms;
}

}  // namespace orlume
