#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingText.hpp"
#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume {

namespace {

using Relation = WordNetLexicon::Relation;
using PartOfSpeech = WordNetLexicon::PartOfSpeech;

// Words that carry grammar rather than meaning. WordNet lists some of them with rare senses
// ("a" as a vitamin, "in" as a state), which would pull every text towards those senses.
const std::unordered_set<std::string_view>& functionWords() {
  static const std::unordered_set<std::string_view> words = {
      "a", "about", "above", "after", "again", "against", "all", "also", "am", "an", "and", "any", "are", "as",
      "at", "be", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did",
      "do", "does", "doing", "down", "during", "each", "either", "else", "etc", "ever", "every", "few", "for",
      "from", "further", "had", "has", "have", "having", "he", "her", "here", "hers", "herself", "him",
      "himself", "his", "how", "i", "if", "in", "into", "is", "it", "its", "itself", "just", "let", "may",
      "me", "might", "mine", "more", "most", "much", "must", "my", "myself", "neither", "no", "nor", "not",
      "now", "of", "off", "on", "once", "only", "or", "other", "ought", "our", "ours", "ourselves", "out",
      "over", "own", "per", "quite", "rather", "same", "shall", "she", "should", "so", "some", "such", "than",
      "that", "the", "their", "theirs", "them", "themselves", "then", "there", "these", "they", "this",
      "those", "though", "through", "thus", "to", "too", "under", "until", "up", "upon", "us", "very", "via",
      "was", "we", "were", "what", "when", "where", "whether", "which", "while", "who", "whom", "whose", "why",
      "will", "with", "within", "without", "would", "yet", "you", "your", "yours", "yourself", "yourselves",
      "s", "t", "d", "ll", "m", "re", "ve", "don", "didn", "doesn", "isn", "wasn", "aren", "won", "can't",
      "one", "something", "someone", "anything", "thing", "things", "way", "used", "use", "using", "make",
      "get", "got", "like", "see", "go", "going", "put", "take", "give", "new", "many", "any", "several",
      "particular", "especially", "usually", "often", "sometimes", "certain", "usually"};
  return words;
}

bool isFunctionWord(std::string_view word) { return functionWords().contains(word); }

bool isNumber(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Spreads a feature's 64-bit identity over all bits (splitmix64's finaliser).
uint64_t mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

constexpr uint64_t kSynsetFeature = 1ULL << 40;
constexpr uint64_t kTopicFeature = 2ULL << 40;

// How much each kind of neighbour of a sense counts, relative to the sense itself.
constexpr float kHypernymDecay = 0.85F;
constexpr int kHypernymLevels = 10;
constexpr float kCloseRelation = 0.6F;  // same root, similar adjective, pertainym, attribute
constexpr float kLooseRelation = 0.25F;  // also-see, verb group, entailment, domain, holonym
constexpr float kTopicWeight = 0.1F;     // the lexicographer file
constexpr float kSynonymWeight = 0.6F;
constexpr float kDefinitionWeight = 0.8F;
constexpr float kSurfaceWeight = 0.5F;
constexpr size_t kMaxSenses = 8;
constexpr size_t kCacheLimit = 200'000;
// A dictionary word's vector has hundreds of elements (its senses, the senses above them and the
// words of their definitions, each in four places), so the count alone let the cache of a
// process that embeds screen text all day grow by hundreds of megabytes.
constexpr size_t kCacheByteLimit = size_t{16} * 1024 * 1024;
// Each feature lands in this many elements, so that one collision moves a vector less.
constexpr int kCopies = 4;

}  // namespace

// What one cached word costs: its vector's elements, its spelling, and the entry around them.
size_t WordNetEmbeddingEngine::entryBytes(const std::string& unit, const WordVector& word) {
  constexpr size_t kEntryOverhead = 128;  // the map's node, the shared pointer's block, the vector
  return word.vector.capacity() * sizeof(SparseVector::value_type) + unit.capacity() + kEntryOverhead;
}

namespace {

float relationWeight(Relation relation) {
  switch (relation) {
    case Relation::hypernym: return 0;  // followed separately
    case Relation::derivation:
    case Relation::similar:
    case Relation::pertainym:
    case Relation::attribute: return kCloseRelation;
    case Relation::alsoSee:
    case Relation::topicDomain:
    case Relation::holonym:
    case Relation::verbGroup:
    case Relation::entailment: return kLooseRelation;
  }
  return 0;
}

// Features before hashing: identity -> weight. Words are features of their own (a word of the
// text, a synonym and a word of a definition meet on the same feature); so are senses.
class Features {
 public:
  explicit Features(const WordNetLexicon& lexicon) : lexicon_(lexicon) {}

  void add(uint64_t identity, float weight) {
    if (weight > 0) weights_[identity] += weight;
  }
  void addWord(std::string_view lemma, float weight) { add(HashingEmbeddingEngine::fnv1a(lemma), weight); }

  // A sense as what it is: its identity, its synonyms, the rare words of its definition and its
  // topic. `gloss` scales the definition's share (less for senses further away).
  void addMeaning(uint32_t synset, float weight, float gloss) {
    add(kSynsetFeature | synset, weight);
    for (const std::string_view synonym : lexicon_.words(synset)) addWord(synonym, weight * kSynonymWeight);
    const WordNetLexicon::Synset& entry = lexicon_.synset(synset);
    add(kTopicFeature | (static_cast<uint64_t>(entry.partOfSpeech) << 8) | entry.lexicographerFile,
        weight * kTopicWeight);
    if (gloss <= 0) return;
    std::vector<std::pair<std::string, float>> defining;
    float total = 0;
    for (const std::string& term : EmbeddingText::words(lexicon_.gloss(synset))) {
      if (term.size() < 3 || isFunctionWord(term) || isNumber(term)) continue;
      const float rarity = lexicon_.definitionRarity(term);
      const float rare = rarity * rarity;
      const std::vector<std::string> bases = lexicon_.baseForms(term);
      defining.emplace_back(bases.empty() ? term : bases.front(), rare);
      total += rare * rare;
    }
    if (total <= 0) return;
    const float scale = weight * gloss * kDefinitionWeight / std::sqrt(total);
    for (const auto& [term, rare] : defining) addWord(term, scale * rare);
  }

  // A sense, the more general senses above it (by how specific they are) and its relatives.
  void addSense(uint32_t synset, float weight) {
    addMeaning(synset, weight * (0.4F + 0.6F * lexicon_.specificity(synset)), 1.0F);
    std::vector<uint32_t> level{synset};
    float levelWeight = weight;
    for (int depth = 1; depth <= kHypernymLevels && !level.empty(); ++depth) {
      levelWeight *= kHypernymDecay;
      std::vector<uint32_t> above;
      for (const uint32_t current : level) {
        for (const auto& pointer : lexicon_.pointers(current)) {
          if (pointer.relation != Relation::hypernym) continue;
          const float specificity = lexicon_.specificity(pointer.target);
          addMeaning(pointer.target, levelWeight * specificity, depth == 1 ? 0.5F : 0.0F);
          above.push_back(pointer.target);
        }
      }
      level = std::move(above);
    }
    for (const auto& pointer : lexicon_.pointers(synset)) {
      const float related = relationWeight(pointer.relation);
      if (related <= 0) continue;
      addMeaning(pointer.target, weight * related, related >= kCloseRelation ? 0.6F : 0.0F);
      // The noun an adjective pertains to brings its own class: "financial" -> "finance" ->
      // "commerce".
      for (const auto& above : lexicon_.pointers(pointer.target)) {
        if (above.relation != Relation::hypernym) continue;
        const float specificity = lexicon_.specificity(above.target);
        addMeaning(above.target, weight * related * kHypernymDecay * specificity * specificity, 0.0F);
      }
    }
  }

  const std::unordered_map<uint64_t, float>& weights() const { return weights_; }

 private:
  const WordNetLexicon& lexicon_;
  std::unordered_map<uint64_t, float> weights_;
};

struct WeightedSense {
  uint32_t synset;
  float weight;
};

// The senses of the lemmas, most used first, with weights that sum to 1.
std::vector<WeightedSense> weightedSenses(const WordNetLexicon& lexicon, const std::vector<std::string>& lemmas,
                                          uint32_t& tagTotal) {
  std::vector<WeightedSense> senses;
  tagTotal = 0;
  for (const std::string& lemma : lemmas) {
    for (const WordNetLexicon::Sense& sense : lexicon.senses(lemma)) {
      tagTotal += sense.tagCount;
      const float usage = static_cast<float>(sense.tagCount) + 1.0F / (1.0F + static_cast<float>(sense.rank));
      senses.push_back(WeightedSense{sense.synset, usage});
    }
  }
  std::stable_sort(senses.begin(), senses.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
  if (senses.size() > kMaxSenses) senses.resize(kMaxSenses);
  float sum = 0;
  for (const WeightedSense& sense : senses) sum += sense.weight;
  for (WeightedSense& sense : senses) sense.weight /= sum;
  return senses;
}

}  // namespace

std::shared_ptr<const WordNetEmbeddingEngine> WordNetEmbeddingEngine::make(std::string_view language,
                                                                           const std::filesystem::path& directory,
                                                                           int dimensions) {
  const bool english = language == "en" || language.starts_with("en_") || language.starts_with("en-");
  if (!english) throw EmbeddingError::modelUnavailable("no embedding model for " + std::string(language));
  if (!WordNetLexicon::isPresent(directory)) {
    throw EmbeddingError::modelUnavailable("WordNet data not found in " + directory.string() +
                                           " (install the wordnet-base package)");
  }
  std::shared_ptr<const WordNetLexicon> lexicon;
  try {
    lexicon = WordNetLexicon::shared(directory);
  } catch (const std::exception& error) {
    throw EmbeddingError::modelUnavailable(error.what());
  }
  return std::make_shared<const WordNetEmbeddingEngine>(std::move(lexicon), dimensions);
}

WordNetEmbeddingEngine::WordNetEmbeddingEngine(std::shared_ptr<const WordNetLexicon> lexicon, int dimensions)
    : lexicon_(std::move(lexicon)), dimensions_(dimensions) {
  if (dimensions_ < 1) throw std::invalid_argument("an embedding needs at least 1 dimension");
  if (!lexicon_) throw std::invalid_argument("a lexical-semantic embedding needs its lexicon");
}

std::string WordNetEmbeddingEngine::name() const {
  return "wordnet3.0-lexical-semantic-v1-d" + std::to_string(dimensions_);
}

WordNetEmbeddingEngine::WordVector WordNetEmbeddingEngine::computeWordVector(const std::string& unit) const {
  const WordNetLexicon& lexicon = *lexicon_;
  Features features(lexicon);
  WordVector word;
  const std::vector<std::string> lemmas = lexicon.baseForms(unit);
  if (lemmas.empty()) {
    // Names, codes and misspellings: only the spelling can match.
    features.addWord(unit, 1);
    word.weight = isNumber(unit) ? 0.3F : 0.7F;
  } else {
    features.addWord(lemmas.front(), kSurfaceWeight);
    uint32_t tagTotal = 0;
    for (const WeightedSense& sense : weightedSenses(lexicon, lemmas, tagTotal)) {
      features.addSense(sense.synset, sense.weight);
    }
    // Very common words say less about what a text is about.
    word.weight = 1.0F / (1.0F + 0.12F * std::log1p(static_cast<float>(tagTotal)));
  }

  std::unordered_map<uint32_t, float> buckets;
  for (const auto& [identity, weight] : features.weights()) {
    uint64_t hash = identity;
    for (int copy = 0; copy < kCopies; ++copy) {
      hash = mix(hash);
      const auto bucket = static_cast<uint32_t>(hash % static_cast<uint64_t>(dimensions_));
      buckets[bucket] += (hash >> 63) != 0 ? -weight : weight;
    }
  }
  double norm = 0;
  for (const auto& [bucket, value] : buckets) norm += static_cast<double>(value) * value;
  norm = std::sqrt(norm);
  word.vector.reserve(buckets.size());
  for (const auto& [bucket, value] : buckets) {
    if (norm > 0) word.vector.emplace_back(bucket, static_cast<float>(value / norm));
  }
  return word;
}

std::shared_ptr<const WordNetEmbeddingEngine::WordVector> WordNetEmbeddingEngine::wordVector(
    const std::string& unit) const {
  {
    std::shared_lock lock(cacheMutex_);
    if (const auto cached = cache_.find(unit); cached != cache_.end()) return cached->second;
  }
  auto computed = std::make_shared<const WordVector>(computeWordVector(unit));
  const size_t bytes = entryBytes(unit, *computed);
  std::unique_lock lock(cacheMutex_);
  // Screen text brings endless one-off spellings; a full cache starts over rather than grow.
  if (cache_.size() >= kCacheLimit || cacheBytes_ + bytes > kCacheByteLimit) {
    cache_.clear();
    cacheBytes_ = 0;
  }
  const auto [entry, added] = cache_.try_emplace(unit, std::move(computed));
  if (added) cacheBytes_ += bytes;
  return entry->second;
}

size_t WordNetEmbeddingEngine::cachedBytes() const {
  std::shared_lock lock(cacheMutex_);
  return cacheBytes_;
}

size_t WordNetEmbeddingEngine::cachedWords() const {
  std::shared_lock lock(cacheMutex_);
  return cache_.size();
}

void WordNetEmbeddingEngine::addSurface(SparseVector& into, std::string_view spelling, float weight) const {
  const uint64_t hash = mix(HashingEmbeddingEngine::fnv1a(spelling));
  into.emplace_back(static_cast<uint32_t>(hash % static_cast<uint64_t>(dimensions_)),
                    (hash >> 63) != 0 ? -weight : weight);
}

std::vector<float> WordNetEmbeddingEngine::embed(std::string_view text) const {
  const std::string_view trimmed = EmbeddingText::trimmed(text);
  if (trimmed.empty()) throw EmbeddingError::emptyText();
  const std::vector<std::string> words = EmbeddingText::words(trimmed);

  // The units: content words, two of which make one when WordNet knows them together.
  std::vector<std::string> units;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (isFunctionWord(word) || (word.size() < 2 && !isNumber(word))) continue;
    if (i + 1 < words.size() && !isFunctionWord(words[i + 1])) {
      std::string pair = word + "_" + words[i + 1];
      if (!lexicon_->baseForms(pair).empty()) {
        units.push_back(std::move(pair));
        ++i;
        continue;
      }
    }
    units.push_back(word);
  }

  std::vector<float> sum(static_cast<size_t>(dimensions_), 0.0F);
  if (units.empty()) {
    // Only function words or no words at all: the spelling is all there is to go by.
    SparseVector spelled;
    if (words.empty()) {
      addSurface(spelled, trimmed, 1);
    } else {
      for (const std::string& word : words) addSurface(spelled, word, 1);
    }
    for (const auto& [bucket, value] : spelled) sum[bucket] += value;
    return VectorMath::normalized(sum);
  }
  for (const std::string& unit : units) {
    const std::shared_ptr<const WordVector> word = wordVector(unit);
    for (const auto& [bucket, value] : word->vector) sum[bucket] += word->weight * value;
  }
  std::vector<float> unit = VectorMath::normalized(sum);
  // Features that cancel each other exactly leave nothing; the spelling places the text then.
  if (std::all_of(unit.begin(), unit.end(), [](float v) { return v == 0; })) {
    SparseVector spelled;
    addSurface(spelled, trimmed, 1);
    for (const auto& [bucket, value] : spelled) unit[bucket] = value > 0 ? 1.0F : -1.0F;
  }
  return unit;
}

}  // namespace orlume
