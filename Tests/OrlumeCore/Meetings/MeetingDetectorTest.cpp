#include "OrlumeCore/Meetings/MeetingDetector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace orlume {
namespace {

using Channel = MeetingUtterance::Channel;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT0 = 1'741'950'000 * kSecond;
// The monotonic clock of every boot in these tests started this long before kT0.
constexpr int64_t kUptime = 5'000 * kSecond;

MeetingUtterance said(Channel channel, int64_t start, int64_t length, int64_t boot = 1,
                      std::optional<int64_t> speaker = std::nullopt) {
  return MeetingUtterance(channel, boot, start - kT0 + kUptime, start, start + length, 3600, speaker);
}

// `pairs` exchanges of 8 s of remote speech then 4 s of the user, 20 s apart, and a last remote
// line: it starts and ends on the system channel, lasts 20 * pairs + 8 s and has 2 * pairs turns.
std::vector<MeetingUtterance> exchange(int64_t start, int pairs, int64_t boot = 1,
                                       std::vector<std::optional<int64_t>> speakers = {std::nullopt}) {
  std::vector<MeetingUtterance> lines;
  for (int i = 0; i <= pairs; ++i) {
    const int64_t at = start + i * 20 * kSecond;
    lines.push_back(said(Channel::system, at, 8 * kSecond, boot, speakers[i % speakers.size()]));
    if (i < pairs) lines.push_back(said(Channel::microphone, at + 10 * kSecond, 4 * kSecond, boot));
  }
  return lines;
}

// The user talking throughout [from, to): 4 s every 10 s.
std::vector<MeetingUtterance> userTalking(int64_t from, int64_t to) {
  std::vector<MeetingUtterance> lines;
  for (int64_t at = from; at < to; at += 10 * kSecond) lines.push_back(said(Channel::microphone, at, 4 * kSecond));
  return lines;
}

std::vector<MeetingUtterance> joined(std::initializer_list<std::vector<MeetingUtterance>> parts) {
  std::vector<MeetingUtterance> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<MeetingUtterance> remoteOnly(std::vector<MeetingUtterance> lines) {
  std::erase_if(lines, [](const MeetingUtterance& u) { return u.channel != Channel::system; });
  return lines;
}

std::vector<AppSample> samples(int64_t from, int64_t step, std::vector<std::optional<std::string>> apps) {
  std::vector<AppSample> list;
  for (size_t i = 0; i < apps.size(); ++i) list.emplace_back(from + static_cast<int64_t>(i) * step, apps[i]);
  return list;
}

// What a table row checks of each span.
struct Shape {
  int64_t start = 0;
  int64_t end = 0;
  std::string endReason;
  std::string detectReason = "concurrent_voice";
  double confidence = 0.65;
  bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << "{" << (s.start - kT0) / kSecond << "s.." << (s.end - kT0) / kSecond << "s " << s.endReason << " "
            << s.detectReason << " " << s.confidence << "}";
}

constexpr int64_t kExchangeEnd = kT0 + 108 * kSecond;  // the end of exchange(kT0, 5)

TEST(MeetingDetectorTest, TwoChannelStreams) {
  struct Case {
    std::string name;
    std::vector<MeetingUtterance> utterances;
    std::vector<AppSample> apps;
    std::vector<int64_t> cuts;
    std::vector<Shape> expected;
  };
  const int64_t afterGap90 = kExchangeEnd + 90 * kSecond;
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}},
      {"the user alone", userTalking(kT0, kT0 + 600 * kSecond), {}, {}, {}},
      {"remote voices alone", remoteOnly(exchange(kT0, 5)), {}, {}, {}},
      {"one remote line", {said(Channel::system, kT0, 8 * kSecond)}, {}, {}, {}},
      {"both voices", exchange(kT0, 5), {}, {}, {{kT0, kExchangeEnd, "stream_end"}}},
      {"a 90 s remote silence without the user ends the run",
       joined({exchange(kT0, 5), exchange(afterGap90, 5)}),
       {}, {},
       {{kT0, kExchangeEnd, "system_silence"}, {afterGap90, afterGap90 + 108 * kSecond, "stream_end"}}},
      {"a silence one nanosecond shorter does not",
       joined({exchange(kT0, 5), exchange(afterGap90 - 1, 5)}),
       {}, {}, {{kT0, afterGap90 - 1 + 108 * kSecond, "stream_end"}}},
      {"the user talking bridges a 120 s remote pause",
       joined({exchange(kT0, 5), userTalking(kExchangeEnd + 10 * kSecond, kExchangeEnd + 110 * kSecond),
               exchange(kExchangeEnd + 120 * kSecond, 5)}),
       {}, {}, {{kT0, kExchangeEnd + 228 * kSecond, "stream_end"}}},
      {"but not one over 600 s",
       joined({exchange(kT0, 5), userTalking(kExchangeEnd + 10 * kSecond, kExchangeEnd + 591 * kSecond),
               exchange(kExchangeEnd + 601 * kSecond, 5)}),
       {}, {},
       // Each run takes in the user's lines within 30 s of it.
       {{kT0, kExchangeEnd + 24 * kSecond, "system_silence"},
        {kExchangeEnd + 570 * kSecond, kExchangeEnd + 709 * kSecond, "stream_end"}}},
      {"an episode boundary in a quiet 60 s gap splits",
       joined({exchange(kT0, 5), exchange(kExchangeEnd + 60 * kSecond, 5)}),
       {}, {kExchangeEnd + 30 * kSecond},
       {{kT0, kExchangeEnd, "episode_boundary"},
        {kExchangeEnd + 60 * kSecond, kExchangeEnd + 168 * kSecond, "stream_end"}}},
      {"a boundary within half the cut gap of the gap's end does not",
       joined({exchange(kT0, 5), exchange(kExchangeEnd + 60 * kSecond, 5)}),
       {}, {kExchangeEnd + 50 * kSecond},
       {{kT0, kExchangeEnd + 168 * kSecond, "stream_end"}}},
      {"nor one while the user keeps talking",
       joined({exchange(kT0, 5), userTalking(kExchangeEnd + 5 * kSecond, kExchangeEnd + 55 * kSecond),
               exchange(kExchangeEnd + 60 * kSecond, 5)}),
       {}, {kExchangeEnd + 30 * kSecond},
       {{kT0, kExchangeEnd + 168 * kSecond, "stream_end"}}},
      {"touching boot sessions stay apart",
       joined({exchange(kT0, 5, 1), exchange(kExchangeEnd, 5, 2)}),
       {}, {},
       {{kT0, kExchangeEnd, "stream_end"}, {kExchangeEnd, kExchangeEnd + 108 * kSecond, "stream_end"}}},
      {"a conferencing app in front for half the samples",
       exchange(kT0, 5), samples(kT0, 20 * kSecond, {"zoom", "firefox", std::nullopt, "zoom"}), {},
       {{kT0, kExchangeEnd, "stream_end", "concurrent_voice+conferencing_app", 0.9}}},
      {"in front for a third of them",
       exchange(kT0, 5), samples(kT0, 20 * kSecond, {"zoom", "firefox", std::nullopt}), {},
       {{kT0, kExchangeEnd, "stream_end"}}},
      {"everything a call can show",
       exchange(kT0, 5, 1, {7, 8}), samples(kT0, 30 * kSecond, {"us.zoom.Zoom", "us.zoom.Zoom"}), {},
       {{kT0, kExchangeEnd, "stream_end", "concurrent_voice+conferencing_app+multi_speaker", 1.0}}},
  };
  const MeetingDetector detector;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Shape> shapes;
    for (const MeetingSpan& span : detector.detect(c.utterances, c.apps, c.cuts)) {
      shapes.push_back({span.startWallclock, span.endWallclock, span.endReason, span.detectReason, span.confidence});
    }
    EXPECT_EQ(shapes, c.expected);
  }
}

TEST(MeetingDetectorTest, SpanCarriesItsEvidence) {
  std::vector<MeetingUtterance> lines = exchange(kT0, 5, 1, {std::nullopt, 7});
  // Overlapping lines of one channel are counted whole.
  lines.push_back(said(Channel::microphone, kT0 + 11 * kSecond, 2 * kSecond + 340'000'000));
  // Inputs in any order.
  std::reverse(lines.begin(), lines.end());
  const auto spans = MeetingDetector().detect(
      lines, samples(kT0 - kSecond, 30 * kSecond, {"zoom", "gedit", "gedit", "code", "zoom"}), {});
  ASSERT_EQ(spans.size(), 1u);
  MeetingSpan expected;
  expected.bootSession = 1;
  expected.startMonotonic = kUptime;
  expected.endMonotonic = kUptime + 108 * kSecond;
  expected.startWallclock = kT0;
  expected.endWallclock = kExchangeEnd;
  expected.tzOffset = 3600;
  expected.confidence = 0.65;
  expected.detectReason = "concurrent_voice";
  expected.endReason = "stream_end";
  expected.dominantAppBundleId = "gedit";  // the calls just outside the window do not count
  expected.micSeconds = 22.3;
  expected.systemSeconds = 48.0;
  expected.turnCount = 10;
  expected.speakerCount = 1;
  EXPECT_EQ(spans.front(), expected);
}

TEST(MeetingDetectorTest, KeepsASpanExactlyAtEveryThreshold) {
  // 60 s long, 5.0 s of the user, 5 turns: system, user, system, user, system, user.
  const auto at = [](double seconds) { return kT0 + static_cast<int64_t>(seconds * 1e9); };
  const auto minimal = [&](int64_t trim) {
    return std::vector<MeetingUtterance>{
        said(Channel::system, at(0), 10 * kSecond),           said(Channel::microphone, at(10), 1'500'000'000),
        said(Channel::system, at(12), 18 * kSecond),          said(Channel::microphone, at(30), 2 * kSecond),
        said(Channel::system, at(32), 26 * kSecond),          said(Channel::microphone, at(58.5), 1'500'000'000 - trim),
    };
  };
  const MeetingDetector detector;
  const auto spans = detector.detect(minimal(0), {}, {});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].endWallclock - spans[0].startWallclock, 60 * kSecond);
  EXPECT_EQ(spans[0].micSeconds, 5.0);
  EXPECT_EQ(spans[0].turnCount, 5);
  EXPECT_EQ(spans[0].confidence, 0.6);
  EXPECT_TRUE(detector.detect(minimal(1), {}, {}).empty()) << "a nanosecond short of both";

  auto fourTurns = minimal(0);
  fourTurns.pop_back();
  fourTurns.push_back(said(Channel::system, at(58.5), 1'500'000'000));
  fourTurns[1].endWallclock += 1'500'000'000;
  EXPECT_TRUE(detector.detect(fourTurns, {}, {}).empty());
}

TEST(MeetingDetectorTest, ChannelWords) {
  EXPECT_EQ(toString(Channel::microphone), "microphone");
  EXPECT_EQ(toString(Channel::system), "system");
  EXPECT_EQ(meetingChannelFromString("system"), Channel::system);
  EXPECT_EQ(meetingChannelFromString("System"), std::nullopt);
  EXPECT_EQ(meetingChannelFromString(""), std::nullopt);
}

TEST(MeetingDetectorTest, ConferencingAppsAreTheLinuxIdentifiersOfTheCallClients) {
  const auto& ids = MeetingDetector::Tunables().conferencingBundleIds;
  for (const char* id : {"zoom", "Zoom", "teams-for-linux", "skypeforlinux", "slack", "discord", "org.jitsi.jitsi-meet",
                         "Webex", "com.slack.Slack"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
  for (const char* id : {"firefox", "google-chrome", "ZOOM", "us.zoom.xos"}) EXPECT_FALSE(ids.contains(id)) << id;
}

}  // namespace
}  // namespace orlume
