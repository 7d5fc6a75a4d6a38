// Search hits as the app shows them: the six-minute chaining of hits into moments, the rank
// orders, the «» marks turned into emphasised runs, the contexts and the time labels, including
// a moment that spans the start of daylight-saving time.
#include "orlume/AppCore/RecallModels.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kNoon = 1'772'452'800 * kSecond;  // Mon 2 Mar 2026 12:00 UTC

SearchHit hit(int64_t at, double rank, SearchHit::Kind kind = SearchHit::Kind::screen) {
  SearchHit h;
  h.kind = kind;
  h.capturedWallclock = at;
  h.rank = rank;
  h.snippet = "s" + std::to_string(at / kSecond % 10000);
  return h;
}

// Times of every group's facets, in facet order.
std::vector<std::vector<int64_t>> shape(const std::vector<MomentGroup>& groups) {
  std::vector<std::vector<int64_t>> out;
  for (const MomentGroup& g : groups) {
    out.emplace_back();
    for (const Facet& f : g.facets) out.back().push_back((f.wallclock - kNoon) / kSecond);
  }
  return out;
}

TEST(MomentGroupingTest, HitsChainIntoMomentsBySixMinuteGaps) {
  const int64_t gap = MomentGrouping::recallGapNanos;
  struct Case {
    const char* name;
    std::vector<SearchHit> hits;
    std::vector<std::vector<int64_t>> groups;  // seconds after noon, in facet (rank) order
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"exactly the gap apart stay together", {hit(kNoon, 1), hit(kNoon + gap, 2)}, {{0, 360}}},
      {"one nanosecond more splits", {hit(kNoon, 1), hit(kNoon + gap + 1, 2)}, {{0}, {360}}},
      {"a chain of 5-minute steps is one moment",
       {hit(kNoon + 15 * kMinute, 4), hit(kNoon, 1), hit(kNoon + 10 * kMinute, 3), hit(kNoon + 5 * kMinute, 2)},
       {{0, 300, 600, 900}}},
      {"facets in rank order, groups by best rank",
       {hit(kNoon, 5), hit(kNoon + kMinute, 2), hit(kNoon + 30 * kMinute, 1)},
       {{1800}, {60, 0}}},
      {"equal best ranks keep time order",
       {hit(kNoon + 30 * kMinute, 1), hit(kNoon, 1)},
       {{0}, {1800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape(MomentGrouping::group(c.hits, gap)), c.groups);
  }
}

TEST(MomentGroupingTest, BoundsAndZoneComeFromTimeOrderNotRankOrder) {
  SearchHit early = hit(kNoon, 9);
  early.tzOffset = 3600;
  SearchHit late = hit(kNoon + 2 * kMinute, 1);
  late.tzOffset = 7200;
  const std::vector<MomentGroup> groups = MomentGrouping::group({late, early}, MomentGrouping::recallGapNanos);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].start, kNoon);
  EXPECT_EQ(groups[0].end, kNoon + 2 * kMinute);
  EXPECT_EQ(groups[0].tzOffset, 3600);
  EXPECT_EQ(groups[0].bestRank, 1);
  EXPECT_EQ(groups[0].facets.front().wallclock, kNoon + 2 * kMinute);
  EXPECT_NE(groups[0].facets[0].id, groups[0].facets[1].id);
}

TEST(MomentGroupingTest, PrimaryFacetPrefersTheBestScreenFacetAndAppsAreListedOnce) {
  SearchHit audio = hit(kNoon, 1, SearchHit::Kind::audio);
  SearchHit worse = hit(kNoon + kSecond, 3);
  worse.appBundleId = "org.gnome.gedit";
  SearchHit better = hit(kNoon + 2 * kSecond, 2);
  better.appBundleId = "org.mozilla.firefox";
  SearchHit again = hit(kNoon + 3 * kSecond, 4);
  again.appBundleId = "org.gnome.gedit";
  const MomentGroup mixed = MomentGrouping::group({audio, worse, better, again}, kMinute)[0];
  EXPECT_EQ(mixed.primaryFacet().wallclock, kNoon + 2 * kSecond);
  EXPECT_EQ(mixed.apps(), (std::vector<std::string>{"Firefox", "Gedit"}));
  EXPECT_EQ(mixed.screenCount(), 3);
  EXPECT_EQ(mixed.audioCount(), 1);

  const MomentGroup audioOnly =
      MomentGrouping::group({hit(kNoon, 2, SearchHit::Kind::audio), hit(kNoon + 1, 1, SearchHit::Kind::audio)}, kMinute)[0];
  EXPECT_EQ(audioOnly.primaryFacet().rank, 1);
}

// A terminal's line stays on the screen for many frames, and each frame's reading is a hit with
// the same snippet: the moment shows it once.
TEST(MomentGroupingTest, EachDistinctSnippetOfAKindShowsOnce) {
  const auto said = [](int64_t at, double rank, const std::string& snippet, SearchHit::Kind kind) {
    SearchHit h = hit(at, rank, kind);
    h.snippet = snippet;
    return h;
  };
  const std::string line = "deploy the \u00ABheron\u00BB build tonight";
  const std::vector<SearchHit> hits = {
      said(kNoon, 3, line, SearchHit::Kind::screen),
      said(kNoon + 2 * kSecond, 1, line, SearchHit::Kind::screen),
      said(kNoon + 4 * kSecond, 2, line, SearchHit::Kind::screen),
      // The same words spoken are another facet; said twice, once.
      said(kNoon + 5 * kSecond, 5, line, SearchHit::Kind::audio),
      said(kNoon + 6 * kSecond, 4, line, SearchHit::Kind::audio),
      // Another line of the same screen is a facet of its own.
      said(kNoon + 7 * kSecond, 6, "the \u00ABheron\u00BB build is green", SearchHit::Kind::screen),
      // The same words with other words marked read the same: one facet.
      said(kNoon + 9 * kMinute, 7, "deploy the heron build tonight", SearchHit::Kind::screen),
      said(kNoon + 10 * kMinute, 8, line, SearchHit::Kind::screen),
  };
  const std::vector<MomentGroup> groups = MomentGrouping::group(hits, MomentGrouping::recallGapNanos);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(shape(groups), (std::vector<std::vector<int64_t>>{{2, 6, 7}, {540}}));
  EXPECT_EQ(groups[0].screenCount(), 2);
  EXPECT_EQ(groups[0].audioCount(), 1);
  // The hits left out still bound the moment's time.
  EXPECT_EQ(groups[0].start, kNoon);
  EXPECT_EQ(groups[0].end, kNoon + 7 * kSecond);
  EXPECT_EQ(groups[0].bestRank, 1);
  // A later moment shows the line again: each moment has its own.
  EXPECT_EQ(groups[1].start, kNoon + 9 * kMinute);
  EXPECT_EQ(groups[1].end, kNoon + 10 * kMinute);
}

TEST(FacetTest, MarksBecomeEmphasisedRuns) {
  struct Case {
    const char* snippet;
    StyledText runs;
  };
  const Case cases[] = {
      {"no marks here", {{.text = "no marks here"}}},
      {"the \u00ABbudget\u00BB review", {{.text = "the "}, {.text = "budget", .emphasised = true}, {.text = " review"}}},
      {"\u00ABa\u00BB\u00ABb\u00BB", {{.text = "a", .emphasised = true}, {.text = "b", .emphasised = true}}},
      {"open \u00ABnever closed", {{.text = "open "}, {.text = "never closed"}}},
      {"a \u00BB stray close", {{.text = "a \u00BB stray close"}}},
      {"empty \u00AB\u00BB run", {{.text = "empty "}, {.text = " run"}}},
      {"[\u00ABREDACTED\u00BB] card", {{.text = "["}, {.text = "REDACTED", .emphasised = true}, {.text = "] card"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snippet);
    EXPECT_EQ(Facet::attributed(c.snippet), c.runs);
  }
}

// A result row has two lines: the matched words must be in them, so white space collapses and
// a long lead-in before the first match is cut from a word's start. A column break (two windows'
// words on one row) stays a break: glued, "Perpetua Lindqvist load 74" read as one sentence.
TEST(FacetTest, RowsShowTheSnippetAroundItsFirstMatch) {
  struct Case {
    const char* snippet;
    StyledText runs;
  };
  const Case cases[] = {
      {"project\n\nAgenda:  Falcon\t\u00ABPriya\u00BB \u00ABRaman\u00BB\n",
       {{.text = "project Agenda: Falcon | "},
        {.text = "Priya", .emphasised = true},
        {.text = " "},
        {.text = "Raman", .emphasised = true}}},
      {"\u2026the weekly sync covered the budget, the roadmap and the hiring plan for \u00ABPriya\u00BB today",
       {{.text = "\u2026the roadmap and the hiring plan for "},
        {.text = "Priya", .emphasised = true},
        {.text = " today"}}},
      // Characters, not bytes, are counted, and none is cut in two.
      {"R\u00E9union \u00E9quipe: \u00E9tat des lieux, priorit\u00E9s, \u00E9ch\u00E9ances et "
       "responsabilit\u00E9s de \u00ABPriya\u00BB",
       {{.text = "\u2026\u00E9ch\u00E9ances et responsabilit\u00E9s de "}, {.text = "Priya", .emphasised = true}}},
      // One word too long to start at: it is cut where the count says.
      {"supercalifragilisticexpialidociousandevenlongerwordwithoutspaces \u00ABPriya\u00BB",
       {{.text = "\u2026lidociousandevenlongerwordwithoutspaces "}, {.text = "Priya", .emphasised = true}}},
      // Without a match nothing is cut.
      {"  a long line without any match at all, but more than forty characters  ",
       {{.text = "a long line without any match at all, but more than forty characters"}}},
      {"\u00ABPriya\u00BB first", {{.text = "Priya", .emphasised = true}, {.text = " first"}}},
      {" \n ", {}},
      // The break wherever it stands in a stretch of white space, also one a match ends.
      {"Perpetua \u00ABLindqvist\u00BB \n\tload 74\nload 111",
       {{.text = "Perpetua "}, {.text = "Lindqvist", .emphasised = true}, {.text = " | load 74 load 111"}}},
      {"\u00ABPerpetua\u00BB\t \u00ABLindqvist\u00BB",
       {{.text = "Perpetua", .emphasised = true}, {.text = " | "}, {.text = "Lindqvist", .emphasised = true}}},
      // At either end it parts nothing.
      {"\t\u00ABPriya\u00BB\t", {{.text = "Priya", .emphasised = true}}},
      // A lead-in cut at a break starts after it.
      {"left pane wordy herein\tright pane with many words before \u00ABPriya\u00BB",
       {{.text = "\u2026right pane with many words before "}, {.text = "Priya", .emphasised = true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snippet);
    EXPECT_EQ(Facet::aroundMatch(Facet::attributed(c.snippet)), c.runs);
  }
}

TEST(FacetTest, ContextNamesWhereTheHitComesFrom) {
  const auto contextOf = [](SearchHit h) { return Facet(h).context; };
  SearchHit screen = hit(kNoon, 1);
  EXPECT_EQ(contextOf(screen), "");
  screen.windowTitle = "Q3 plan";
  EXPECT_EQ(contextOf(screen), "Q3 plan");
  screen.appBundleId = "com.example.Notes";
  EXPECT_EQ(contextOf(screen), "Notes \u00B7 Q3 plan");

  SearchHit audio = hit(kNoon, 1, SearchHit::Kind::audio);
  EXPECT_EQ(contextOf(audio), "audio");
  audio.audioSource = "system";
  EXPECT_EQ(contextOf(audio), "system audio");
  audio.audioSource = "microphone";
  EXPECT_EQ(contextOf(audio), "microphone");
  EXPECT_EQ(Facet(audio).kind, Facet::Kind::audio);

  SearchHit summary = hit(kNoon, 1, SearchHit::Kind::summary);
  summary.summaryPeriod = "daily";
  EXPECT_EQ(contextOf(summary), "daily wrap-up");
  EXPECT_EQ(Facet(summary).kind, Facet::Kind::screen);
}

TEST(FacetTest, AppNameIsTheLastPieceCapitalised) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},          {"firefox", "Firefox"},
      {"org.gnome.Nautilus", "Nautilus"}, {"com.example.ümlaut", "Ümlaut"}, {"trailing.dot.", "Dot"},
      {"...", "..."},
  };
  for (const auto& [id, name] : cases) {
    SCOPED_TRACE(id.value_or("<none>"));
    EXPECT_EQ(Facet::appName(id), name);
  }
}

// Labels in English, in New York, whose clocks went forward at 2:00 on Sunday 8 March 2026.
class RecallTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    savedLocale_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    savedZone_.reset(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(savedLocale_, status);
    icu::TimeZone::setDefault(*savedZone_);
  }

 private:
  icu::Locale savedLocale_;
  std::unique_ptr<icu::TimeZone> savedZone_;
};

TEST_F(RecallTimeTest, LabelsUseTheRecordedOffset) {
  EXPECT_EQ(RecallTime::clockLabel(kNoon + 5 * kSecond, 0), "Mon 2 Mar \u00B7 12:00:05 PM");
  EXPECT_EQ(RecallTime::clockLabel(kNoon, 3600), "Mon 2 Mar \u00B7 1:00:00 PM");
  EXPECT_EQ(RecallTime::clockLabel(kNoon, -5 * 3600), "Mon 2 Mar \u00B7 7:00:00 AM");
  // No zone has an offset of 20 hours: the user's own zone formats it.
  EXPECT_EQ(RecallTime::clockLabel(kNoon, 20 * 3600), "Mon 2 Mar \u00B7 7:00:00 AM");

  EXPECT_EQ(RecallTime::momentLabel(kNoon, kNoon + 59'900'000'000, 0), "Mon 2 Mar \u00B7 12:00 PM");
  EXPECT_EQ(RecallTime::momentLabel(kNoon, kNoon + 60 * kSecond, 0), "Mon 2 Mar \u00B7 12:00 PM\u201312:01 PM");
}

TEST_F(RecallTimeTest, AMomentAcrossTheClockChangeEndsInTheNewOffset) {
  const int64_t start = 1'772'952'600 * kSecond;  // 1:50 EST
  const int64_t end = 1'772'953'800 * kSecond;    // 3:10 EDT, twenty minutes later
  EXPECT_EQ(RecallTime::momentLabel(start, end, -5 * 3600), "Sun 8 Mar \u00B7 1:50 AM\u20133:10 AM");
  EXPECT_EQ(RecallTime::format(end, start, -5 * 3600, "h:mm a"), "3:10 AM");
  // Recorded elsewhere (a fixed offset the user's zone does not have then): that offset holds.
  EXPECT_EQ(RecallTime::momentLabel(start, end, 0), "Sun 8 Mar \u00B7 6:50 AM\u20137:10 AM");
}

}  // namespace
}  // namespace orlume::app
