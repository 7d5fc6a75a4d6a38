#include "OrlumeCore/Knowledge/KnowledgeGraphBuilder.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<KGPredicate, 3> kPredicateWords{{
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

void appearsInEdges(const EpisodeMentions& grouped, std::vector<DerivedEdge>& edges) {
  for (const auto& [episode, triples] : grouped) {
    for (const auto& [entityId, acc] : entitySpans(triples)) {
      edges.push_back(edge(KGPredicate::appearsIn, KGNode::entity(entityId), episode, acc));
    }
  }
}

size_t mix(uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return static_cast<size_t>(x ^ (x >> 31));
}

// Counted per episode: two entities mentioned a hundred times in one episode co-occur once.
// Pairs are gathered one entity at a time, the smaller id of each pair, over the episodes it
// appears in, into a slot per other entity: a million pairs never sit in one hash table, and
// the slots of one entity stay in the processor's cache.
void coOccurrenceEdges(const EpisodeMentions& grouped, std::vector<DerivedEdge>& edges) {
  std::unordered_map<int64_t, size_t> dense;
  std::vector<int64_t> ids;
  // Per episode, its entities' spans by ascending id; per entity, where it appears.
  std::vector<std::vector<std::pair<size_t, Acc>>> episodeSpans;
  std::vector<std::vector<std::pair<size_t, Acc>>> appearances;  // (episode position, span)
  episodeSpans.reserve(grouped.size());
  for (const auto& [episode, triples] : grouped) {
    auto spans = entitySpans(triples);
    std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<size_t, Acc>> denseSpans;
    denseSpans.reserve(spans.size());
    for (const auto& [entityId, acc] : spans) {
      const auto [found, isNew] = dense.try_emplace(entityId, ids.size());
      if (isNew) {
        ids.push_back(entityId);
        appearances.emplace_back();
      }
      appearances[found->second].push_back({episodeSpans.size(), acc});
      denseSpans.push_back({found->second, acc});
    }
    episodeSpans.push_back(std::move(denseSpans));
  }

  std::vector<size_t> byId(ids.size());
  std::iota(byId.begin(), byId.end(), 0);
  std::sort(byId.begin(), byId.end(), [&](size_t x, size_t y) { return ids[x] < ids[y]; });
  std::vector<Acc> slots(ids.size(), Acc{0, 0, 0, 0});
  std::vector<size_t> touched;
  for (const size_t a : byId) {
    for (const auto& [episodePosition, spanA] : appearances[a]) {
      for (const auto& [b, spanB] : episodeSpans[episodePosition]) {
        if (ids[b] <= ids[a]) continue;
        const int64_t lo = std::min(spanA.first, spanB.first);
        const int64_t hi = std::max(spanA.last, spanB.last);
        Acc& acc = slots[b];
        if (acc.count == 0) {
          acc = Acc{lo, hi, spanA.tz, 1};
          touched.push_back(b);
          continue;
        }
        acc.first = std::min(acc.first, lo);
        acc.last = std::max(acc.last, hi);
        ++acc.count;
      }
    }
    for (const size_t b : touched) {
      edges.push_back(edge(KGPredicate::coOccursWith, KGNode::entity(ids[a]), KGNode::entity(ids[b]), slots[b]));
      slots[b] = Acc{0, 0, 0, 0};
    }
    touched.clear();
  }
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

std::string_view toString(KGPredicate predicate) { return wordOf(kPredicateWords, predicate); }

std::optional<KGPredicate> kgPredicateFromString(std::string_view text) { return valueOf(kPredicateWords, text); }

const std::vector<KGPredicate>& allKGPredicates() {
  static const std::vector<KGPredicate> all = allOf(kPredicateWords);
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
  const size_t h = mix(static_cast<uint64_t>(node.bootSession()) * 0x100000001b3ull ^
                       static_cast<uint64_t>(node.startMonotonic()));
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

  std::vector<DerivedEdge> edges;
  appearsInEdges(grouped, edges);
  coOccurrenceEdges(grouped, edges);

  // Each node's reference is written once and ranked in text order; edges then sort by ranks.
  // A graph of a million edges has only some thousands of nodes.
  std::unordered_map<KGNode, size_t, KGNodeHash> nodeIndex;
  std::vector<std::string> refs;
  for (const DerivedEdge& e : edges) {
    for (const KGNode* node : {&e.subject, &e.object}) {
      if (nodeIndex.try_emplace(*node, refs.size()).second) refs.push_back(node->ref());
    }
  }
  std::vector<size_t> byText(refs.size());
  std::iota(byText.begin(), byText.end(), 0);
  std::sort(byText.begin(), byText.end(), [&](size_t a, size_t b) { return refs[a] < refs[b]; });
  std::vector<size_t> rank(refs.size());
  for (size_t r = 0; r < byText.size(); ++r) rank[byText[r]] = r;
  struct SortKey {
    std::string_view predicate;
    size_t subject;
    size_t object;
  };
  std::vector<SortKey> keys;
  keys.reserve(edges.size());
  for (const DerivedEdge& e : edges) {
    keys.push_back({toString(e.predicate), rank[nodeIndex.at(e.subject)], rank[nodeIndex.at(e.object)]});
  }
  std::vector<size_t> order(edges.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const SortKey& x = keys[a];
    const SortKey& y = keys[b];
    if (x.predicate != y.predicate) return x.predicate < y.predicate;
    if (x.subject != y.subject) return x.subject < y.subject;
    return x.object < y.object;
  });
  // The permutation is applied in place, cycle by cycle: the edges may fill much of memory.
  std::vector<bool> placed(edges.size(), false);
  for (size_t start = 0; start < edges.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    DerivedEdge held = edges[start];
    size_t at = start;
    while (order[at] != start) {
      edges[at] = edges[order[at]];
      placed[at] = true;
      at = order[at];
    }
    edges[at] = held;
    placed[at] = true;
  }
  return edges;
}

}  // namespace orlume
