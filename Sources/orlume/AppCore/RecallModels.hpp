// What a search returns as the app shows it: every hit becomes a Facet (its kind, its snippet
// with the matched words emphasised and a one-line context), and hits close together in time
// form one MomentGroup, a recalled moment of the day. RecallTime gives the time labels of hits
// and moments. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/SearchHit.hpp"
#include "orlume/AppCore/StyledText.hpp"

namespace orlume::app {

struct Facet {
  enum class Kind { screen, audio };

  std::string id;  // fresh for every facet built
  Kind kind = Kind::screen;
  StyledText snippet;
  std::string context;
  int64_t wallclock = 0;
  int tzOffset = 0;
  double rank = 0;  // lower is better
  std::optional<int64_t> momentId;
  std::optional<std::string> appBundleId;
  std::optional<std::string> windowTitle;
  std::optional<int64_t> displayId;
  std::optional<std::string> frameLocator;
  std::optional<int64_t> audioSegmentId;
  std::optional<std::string> audioSource;

  Facet() = default;
  // Summaries count as screen facets; the context names the app and window, the audio channel,
  // or the summary's period ("daily wrap-up").
  explicit Facet(const SearchHit& hit);

  // The instant whose screen the facet shows: for a screen with a stored frame, that frame's
  // (its locator's), else when it was captured. Screen text is stored once it was read, a
  // moment after its frame: at the last frame of a recording that closed, that later time lies
  // past the recording's end, where the moment window, the peek and the ribbon would part ways.
  int64_t instant() const;
  // The same rule for a hit or a cited source that is no facet yet: the instant every surface
  // shows for it (a row's times, the peek, an answer's source, the moment window's playhead).
  static int64_t instantOf(bool screen, int64_t wallclock, const std::optional<std::string>& frameLocator);

  // The readable name of an app id: its last dot-separated piece with a capital first letter.
  static std::optional<std::string> appName(const std::optional<std::string>& bundleId);
  // The snippet with every «marked» stretch as one emphasised run and the marks dropped; a «
  // never closed is dropped and the rest stays plain, a lone » is ordinary text.
  static StyledText attributed(std::string_view snippet);

  // Characters of plain text a result row keeps before the first match.
  static constexpr size_t rowLeadCharacters = 40;
  // The snippet as a result row of two lines shows it, so that the matched words are in view:
  // every stretch of white space (line breaks of screen text too) as one space, or as " | "
  // where it holds a column break between two windows' words, no space at either end, and more
  // than `leadCharacters` characters before the first match cut to the last of them from a
  // word's start, after "…".
  static StyledText aroundMatch(const StyledText& snippet, size_t leadCharacters = rowLeadCharacters);
};

struct MomentGroup {
  std::string id;             // fresh for every group built
  std::vector<Facet> facets;  // best rank first, each snippet of a kind once; never empty
  int64_t start = 0;          // earliest hit's instant (Facet::instant)
  int64_t end = 0;            // latest hit's instant
  int tzOffset = 0;           // of the earliest hit
  double bestRank = 0;

  MomentGroup() = default;
  MomentGroup(std::vector<Facet> facets, int64_t start, int64_t end, int tzOffset, double bestRank);

  // The best-ranked screen facet, else the best-ranked facet.
  const Facet& primaryFacet() const;
  // Readable app names of the facets, in facet order, each once.
  std::vector<std::string> apps() const;
  int screenCount() const;
  int audioCount() const;
};

struct MomentGrouping {
  // The recall panel's gap: hits up to six minutes apart belong to one moment.
  static constexpr int64_t recallGapNanos = 360'000'000'000;

  // Chains hits in the order of their instants (Facet::instantOf) into groups, a hit joining the group of its predecessor when at
  // most `gapNanos` later; groups best rank first, equal ranks in time order. A hit whose kind
  // and snippet text a better-ranked hit of its group has already is not a facet of its own (it
  // still bounds the group's time).
  static std::vector<MomentGroup> group(const std::vector<SearchHit>& hits, int64_t gapNanos);
};

// The app's time labels, in the user's locale. A row's recorded offset names the zone; when it
// is the offset the user's own zone has at that instant, the user's zone formats the label, so
// the end of a moment or window on the far side of a daylight-saving change shows the offset in
// force at that end. An offset no zone can have (beyond ±18 h) formats in the user's zone.
struct RecallTime {
  // "EEE d MMM · h:mm:ss a".
  static std::string clockLabel(int64_t wallclock, int tzOffset);
  // "EEE d MMM · h:mm a", with "–" and the end time when the moment lasts a minute or more.
  static std::string momentLabel(int64_t start, int64_t end, int tzOffset);
  // One instant in `pattern` under the rule above (the timeline's axis uses "h:mm a").
  static std::string format(int64_t wallclock, int tzOffset, std::string_view pattern);
  // As format, with the zone chosen by `zoneInstant` (the first instant of a label).
  static std::string format(int64_t wallclock, int64_t zoneInstant, int tzOffset, std::string_view pattern);
};

// A fresh random identifier in upper-case text, for list elements without a row id.
std::string freshIdentifier();

}  // namespace orlume::app
