#include "OrlumeCore/Knowledge/EpisodeSegmenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlume {
namespace {

using R = BoundaryReason;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kLimit = 300 * kSecond;

// A moment stream written compactly: one letter per moment names its app ('-' for none).
std::vector<SegSignal> stream(const std::string& apps, int64_t boot = 1, int64_t startMono = 0,
                              int64_t step = kSecond) {
  std::vector<SegSignal> signals;
  for (size_t i = 0; i < apps.size(); ++i) {
    SegSignal s{.momentId = static_cast<int64_t>(i + 1),
                .bootSession = boot,
                .monotonic = startMono + static_cast<int64_t>(i) * step,
                .wallclock = 1'000 * kSecond + static_cast<int64_t>(i) * step,
                .tzOffset = 3600};
    if (apps[i] != '-') {
      s.appBundleId = std::string("app.") + apps[i];
      s.appName = std::string(1, apps[i]);
    }
    signals.push_back(s);
  }
  return signals;
}

std::vector<SegSignal> operator+(std::vector<SegSignal> a, const std::vector<SegSignal>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Cut {
  int64_t at;
  R reason;
  bool operator==(const Cut&) const = default;
};

std::vector<Cut> cutsOf(const std::vector<EpisodeSpan>& spans) {
  std::vector<Cut> cuts;
  const auto positions = EpisodeSegmenter::boundaryIndices(spans);
  for (size_t i = 0; i < positions.size(); ++i) cuts.push_back({positions[i], spans[i + 1].startReason});
  return cuts;
}

TEST(EpisodeSegmenter, CutsMomentStreamsWhereTheyShould) {
  struct Case {
    const char* name;
    std::vector<SegSignal> signals;
    std::vector<CaptureGap> gaps;
    std::vector<Cut> cuts;
  };
  // A second stretch of three moments after the first three, in boot 1 unless said otherwise.
  const auto after = [](int64_t stepNanos, int64_t boot = 1) { return stream("AAA", boot, 2 * kSecond + stepNanos); };
  const Case cases[] = {
      {"boot change", stream("AAA") + after(kSecond, 2), {}, {{3, R::boot}}},
      {"boot change with a gap between is still a boot cut", stream("AAA") + after(kSecond, 2), {{1, 2 * kSecond + 1}},
       {{3, R::boot}}},
      {"capture gap", stream("AAA") + after(kSecond), {{1, 2 * kSecond + 1}}, {{3, R::captureGap}}},
      // A gap at a moment's own instant belongs before it: the cut falls between it and the one before.
      {"gap at the earlier moment cuts before it", stream("AAA") + after(kSecond), {{1, 2 * kSecond}},
       {{2, R::captureGap}}},
      {"gap at the later moment cuts", stream("AAA") + after(kSecond), {{1, 3 * kSecond}}, {{3, R::captureGap}}},
      {"gap of another boot cuts nothing", stream("AAA") + after(kSecond), {{9, 2 * kSecond + 1}}, {}},
      {"gap and time gap together are a capture gap", stream("AAA") + after(kLimit + 1), {{1, 2 * kSecond + 1}},
       {{3, R::captureGap}}},
      {"step of exactly the limit stays", stream("AAA") + after(kLimit), {}, {}},
      {"one nanosecond past the limit cuts", stream("AAA") + after(kLimit + 1), {}, {{3, R::timeGap}}},
      {"a step backwards cuts nothing", stream("AAA") + stream("AAA", 1, 0), {}, {}},
      {"flicker shorter than the window", stream("AAABAAA"), {}, {}},
      {"flicker of two is absorbed", stream("AAABBAAA"), {}, {}},
      {"long switch", stream("AAABBBB"), {}, {{3, R::appSwitch}}},
      {"short middle run then a long one", stream("AAABBCCC"), {}, {{5, R::appSwitch}}},
      {"leading single moment is absorbed", stream("BAAA"), {}, {}},
      {"leading pair stays", stream("BBAAA"), {}, {{2, R::appSwitch}}},
      {"trailing single moment is absorbed", stream("AAAB"), {}, {}},
      {"alternation settles on the first", stream("ABABAB"), {}, {}},
      {"no app is an app of its own", stream("AAA---"), {}, {{3, R::appSwitch}}},
      // Three B moments, but split by a hard cut: neither side sees a run long enough.
      {"smoothing never looks across a hard cut", stream("AAB") + stream("BBAA", 2), {}, {{3, R::boot}}},
  };
  const EpisodeSegmenter segmenter(EpisodeSegmenter::Config{.maxIntraGapNanos = kLimit, .minAppRunMoments = 3});
  for (const Case& c : cases) {
    const auto spans = segmenter.segment(c.signals, c.gaps);
    EXPECT_EQ(cutsOf(spans), c.cuts) << c.name;
    int64_t covered = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      covered += spans[i].momentCount;
      if (i > 0) {
        EXPECT_EQ(spans[i].startReason, spans[i - 1].endReason) << c.name;
      }
    }
    EXPECT_EQ(covered, static_cast<int64_t>(c.signals.size())) << c.name;
    EXPECT_EQ(spans.front().startReason, R::streamStart) << c.name;
    EXPECT_EQ(spans.back().endReason, R::streamEnd) << c.name;
  }
}

TEST(EpisodeSegmenter, SmoothsRunsAsTheExamplesShow) {
  const std::pair<std::string, std::string> cases[] = {
      {"AAABAAA", "AAAAAAA"}, {"AAABBCCC", "AAAAACCC"}, {"BAAA", "AAAA"}, {"BBAAA", "BBAAA"},
      {"AAAB", "AAAA"},       {"ABABAB", "AAAAAA"},     {"A", "A"},       {"", ""},
  };
  const auto ids = [](const std::string& letters) {
    std::vector<std::optional<std::string>> out;
    for (const char ch : letters) out.emplace_back(std::string(1, ch));
    return out;
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(EpisodeSegmenter::smoothedApps(ids(input), 3), ids(expected)) << input;
  }
}

TEST(EpisodeSegmenter, SpanFieldsComeFromTheirMoments) {
  auto signals = stream("ABBBB-");
  signals[4].appName = "B renamed";
  const auto spans = EpisodeSegmenter().segment(signals, {});
  ASSERT_EQ(spans.size(), 1u);
  const EpisodeSpan& span = spans[0];
  EXPECT_EQ(span.bootSession, 1);
  EXPECT_EQ(span.startMonotonic, 0);
  EXPECT_EQ(span.endMonotonic, 5 * kSecond);
  EXPECT_EQ(span.startWallclock, 1'000 * kSecond);
  EXPECT_EQ(span.endWallclock, 1'005 * kSecond);
  EXPECT_EQ(span.tzOffset, 3600);
  EXPECT_EQ(span.momentCount, 6);
  EXPECT_EQ(span.dominantAppBundleId, "app.B");
  EXPECT_EQ(span.dominantAppName, "B renamed");  // of the last moment with the winning id
}

TEST(EpisodeSegmenter, TheDominantAppCountsRawIdsAndBreaksTiesByText) {
  const struct {
    std::string apps;
    std::optional<std::string> dominant;
  } cases[] = {
      {"BABA", "app.A"},  // smoothed all B, but the raw counts tie and A sorts first
      {"---", std::nullopt},
      {"-A-", "app.A"},
  };
  for (const auto& c : cases) {
    const auto spans = EpisodeSegmenter().segment(stream(c.apps), {});
    ASSERT_EQ(spans.size(), 1u) << c.apps;
    EXPECT_EQ(spans[0].dominantAppBundleId, c.dominant) << c.apps;
    EXPECT_EQ(spans[0].dominantAppName.has_value(), c.dominant.has_value()) << c.apps;
  }
}

TEST(EpisodeSegmenter, EdgesOfTheInput) {
  EXPECT_TRUE(EpisodeSegmenter().segment({}, {{1, 5}}).empty());
  const auto one = EpisodeSegmenter().segment(stream("A"), {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].startReason, R::streamStart);
  EXPECT_EQ(one[0].endReason, R::streamEnd);
  EXPECT_EQ(one[0].momentCount, 1);
  EXPECT_TRUE(EpisodeSegmenter::boundaryIndices(one).empty());
  EXPECT_TRUE(EpisodeSegmenter::boundaryIndices({}).empty());
}

TEST(EpisodeSegmenter, ReasonWordsRoundTrip) {
  for (const R reason : {R::streamStart, R::streamEnd, R::boot, R::captureGap, R::timeGap, R::appSwitch}) {
    EXPECT_EQ(boundaryReasonFromString(toString(reason)), reason);
  }
  EXPECT_EQ(toString(R::captureGap), "capture_gap");
  EXPECT_EQ(boundaryReasonFromString("Boot"), std::nullopt);
}

}  // namespace
}  // namespace orlume
