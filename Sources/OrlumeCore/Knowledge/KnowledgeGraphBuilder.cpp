#include "OrlumeCore/Knowledge/KnowledgeGraphBuilder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace orlume {

namespace {

constexpr std::array<std::pair<KGPredicate, std::string_view>, 3> kPredicateWords{{
    {KGPredicate::appearsIn, "appears_in"},
    {KGPredicate::coOccursWith, "co_occurs_with"},
    {KGPredicate::similarTo, "similar_to"},
}};

struct Triple {
  int64_t entityId;
  int64_t wallclock;
  int64_t tzOffset;
};

// An entity's (or a pair's) evidence within the episodes looked at so far.
struct Acc {
  int64_t first;
  int64_t last;
  int64_t tz;
  int64_t count;
};

using EpisodeMentions = std::vector<std::pair<KGNode, std::vector<Triple>>>;

std::optional<int64_t> parseDecimal(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t colon = std::min(text.find(':', start), text.size());
    if (colon > start) pieces.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return pieces;
}

// Per entity of one episode, in order of first mention: its span of wall-clock times, the
// offset of its first mention and its number of mentions.
std::vector<std::pair<int64_t, Acc>> entitySpans(const std::vector<Triple>& triples) {
  std::vector<std::pair<int64_t, Acc>> spans;
  std::unordered_map<int64_t, size_t> position;
  for (const Triple& t : triples) {
    const auto [found, isNew] = position.try_emplace(t.entityId, spans.size());
    if (isNew) {
      spans.push_back({t.entityId, Acc{t.wallclock, t.wallclock, t.tzOffset, 1}});
      continue;
    }
    Acc& acc = spans[found->second].second;
    acc.first = std::min(acc.first, t.wallclock);
    acc.last = std::max(acc.last, t.wallclock);
    ++acc.count;
  }
  return spans;
}

DerivedEdge edge(KGPredicate predicate, KGNode subject, KGNode object, const Acc& acc) {
  return {predicate, subject, object, acc.first, acc.last, acc.tz, acc.count, static_cast<double>(acc.count)};
}

std::vector<DerivedEdge> appearsInEdges(const EpisodeMentions& grouped) {
  std::vector<DerivedEdge> edges;
  for (const auto& [episode, triples] : grouped) {
    for (const auto& [entityId, acc] : entitySpans(triples)) {
      edges.push_back(edge(KGPredicate::appearsIn, KGNode::entity(entityId), episode, acc));
    }
  }
  return edges;
}

struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const noexcept {
    return std::hash<int64_t>()(p.first) * 1'000'003u ^ std::hash<int64_t>()(p.second);
  }
};

// Counted per episode: two entities mentioned a hundred times in one episode co-occur once.
std::vector<DerivedEdge> coOccurrenceEdges(const EpisodeMentions& grouped) {
  std::unordered_map<std::pair<int64_t, int64_t>, Acc, PairHash> pairs;
  std::vector<std::pair<int64_t, int64_t>> order;  // first-seen order, so the output never depends on hashing
  for (const auto& [episode, triples] : grouped) {
    auto spans = entitySpans(triples);
    std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t i = 0; i < spans.size(); ++i) {
      for (size_t j = i + 1; j < spans.size(); ++j) {
        const Acc& a = spans[i].second;
        const Acc& b = spans[j].second;
        const int64_t lo = std::min(a.first, b.first);
        const int64_t hi = std::max(a.last, b.last);
        const auto [found, isNew] = pairs.try_emplace({spans[i].first, spans[j].first}, Acc{lo, hi, a.tz, 1});
        if (isNew) {
          order.push_back(found->first);
          continue;
        }
        Acc& acc = found->second;
        acc.first = std::min(acc.first, lo);
        acc.last = std::max(acc.last, hi);
        ++acc.count;
      }
    }
  }
  std::vector<DerivedEdge> edges;
  edges.reserve(order.size());
  for (const auto& key : order) {
    edges.push_back(edge(KGPredicate::coOccursWith, KGNode::entity(key.first), KGNode::entity(key.second),
                         pairs.at(key)));
  }
  return edges;
}

// Episodes of one boot session sorted by start, with the largest end up to each position, so
// that the search for a mention's episode can stop where no earlier episode reaches it.
struct BootEpisodes {
  std::vector<EpisodeRef> episodes;
  std::vector<int64_t> maxEndSoFar;
};

const EpisodeRef* episodeHolding(const BootEpisodes& boot, int64_t monotonic) {
  const auto& list = boot.episodes;
  size_t i = std::upper_bound(list.begin(), list.end(), monotonic,
                              [](int64_t mono, const EpisodeRef& e) { return mono < e.startMonotonic; }) -
             list.begin();
  while (i-- > 0) {
    if (boot.maxEndSoFar[i] < monotonic) return nullptr;
    if (list[i].endMonotonic >= monotonic) return &list[i];
  }
  return nullptr;
}

}  // namespace

std::string_view toString(KGPredicate predicate) {
  for (const auto& [value, word] : kPredicateWords) {
    if (value == predicate) return word;
  }
  return "";
}

std::optional<KGPredicate> kgPredicateFromString(std::string_view text) {
  for (const auto& [value, word] : kPredicateWords) {
    if (word == text) return value;
  }
  return std::nullopt;
}

const std::vector<KGPredicate>& allKGPredicates() {
  static const std::vector<KGPredicate> all{KGPredicate::appearsIn, KGPredicate::coOccursWith,
                                            KGPredicate::similarTo};
  return all;
}

std::string_view KGNode::type() const noexcept { return kind_ == Kind::entity ? "entity" : "episode"; }

std::string KGNode::ref() const {
  if (kind_ == Kind::entity) return "e:" + std::to_string(first_);
  return "p:" + std::to_string(first_) + ":" + std::to_string(second_);
}

std::optional<KGNode> KGNode::decode(std::string_view type, std::string_view ref) {
  const auto pieces = nonEmptyPieces(ref);
  if (type == "entity" && pieces.size() == 2) {
    if (const auto id = parseDecimal(pieces[1])) return entity(*id);
  } else if (type == "episode" && pieces.size() == 3) {
    const auto boot = parseDecimal(pieces[1]);
    const auto start = parseDecimal(pieces[2]);
    if (boot && start) return episode(*boot, *start);
  }
  return std::nullopt;
}

size_t KGNodeHash::operator()(const KGNode& node) const noexcept {
  const size_t h = std::hash<int64_t>()(node.bootSession()) * 1'000'003u ^ std::hash<int64_t>()(node.startMonotonic());
  return node.kind() == KGNode::Kind::entity ? h : ~h;
}

std::vector<DerivedEdge> KnowledgeGraphBuilder::build(const std::vector<MentionRef>& mentions,
                                                      const std::vector<EpisodeRef>& episodes) const {
  std::unordered_map<int64_t, BootEpisodes> byBoot;
  for (const EpisodeRef& episode : episodes) byBoot[episode.bootSession].episodes.push_back(episode);
  for (auto& [boot, group] : byBoot) {
    std::stable_sort(group.episodes.begin(), group.episodes.end(),
                     [](const EpisodeRef& a, const EpisodeRef& b) { return a.startMonotonic < b.startMonotonic; });
    int64_t maxEnd = std::numeric_limits<int64_t>::min();
    for (const EpisodeRef& e : group.episodes) group.maxEndSoFar.push_back(maxEnd = std::max(maxEnd, e.endMonotonic));
  }

  // Monotonic times are comparable only within one boot: a mention is never matched across boots.
  EpisodeMentions grouped;
  std::unordered_map<KGNode, size_t, KGNodeHash> position;
  for (const MentionRef& mention : mentions) {
    const auto boot = byBoot.find(mention.bootSession);
    if (boot == byBoot.end()) continue;
    const EpisodeRef* episode = episodeHolding(boot->second, mention.monotonic);
    if (!episode) continue;
    const auto [found, isNew] = position.try_emplace(episode->node(), grouped.size());
    if (isNew) grouped.push_back({episode->node(), {}});
    grouped[found->second].second.push_back({mention.entityId, mention.wallclock, mention.tzOffset});
  }

  std::vector<DerivedEdge> edges = appearsInEdges(grouped);
  std::vector<DerivedEdge> pairs = coOccurrenceEdges(grouped);
  edges.insert(edges.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));

  // One key per edge, the three texts joined by a byte below every character they hold, so that
  // comparing keys compares predicate, then subject, then object.
  std::vector<std::string> keys;
  keys.reserve(edges.size());
  for (const DerivedEdge& e : edges) {
    keys.push_back(std::string(toString(e.predicate)) + '\0' + e.subject.ref() + '\0' + e.object.ref());
  }
  std::vector<size_t> order(edges.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<DerivedEdge> sorted;
  sorted.reserve(edges.size());
  for (const size_t i : order) sorted.push_back(edges[i]);
  return sorted;
}

}  // namespace orlume
