#include "OrlumeCore/Meetings/MeetingDetector.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

using Channel = MeetingUtterance::Channel;

constexpr EnumWordTable<Channel, 2> kChannelWords{{
    {Channel::microphone, "microphone"},
    {Channel::system, "system"},
}};

double roundedToTenth(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace

std::string_view toString(MeetingUtterance::Channel channel) { return wordOf(kChannelWords, channel); }

std::optional<MeetingUtterance::Channel> meetingChannelFromString(std::string_view text) {
  return valueOf(kChannelWords, text);
}

const std::vector<std::string>& MeetingDetector::Tunables::conferencingApplications() {
  // What the window reader reports for them: the desktop-file id when the window names one,
  // else the class part of WM_CLASS. Browsers are left out on purpose: a browser in front says
  // nothing about a call.
  static const std::vector<std::string> ids = {
      "zoom",          "Zoom",           "us.zoom.Zoom",
      "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux", "teams",
      "Microsoft Teams - Preview",
      "webex",         "Webex",
      "slack",         "Slack",          "com.slack.Slack",
      "skypeforlinux", "Skype",          "com.skype.Client",
      "discord",       "com.discordapp.Discord",
      "org.jitsi.jitsi-meet", "jitsi-meet", "Jitsi Meet",
  };
  return ids;
}

std::set<std::string> MeetingDetector::Tunables::defaultConferencingBundleIds() {
  const auto& ids = conferencingApplications();
  return {ids.begin(), ids.end()};
}

MeetingDetector::MeetingDetector() : MeetingDetector(Tunables()) {}

MeetingDetector::MeetingDetector(Tunables tunables) : tunables_(std::move(tunables)) {}

std::vector<MeetingDetector::Activity> MeetingDetector::merge(std::vector<Activity> activities, int64_t joinGap) {
  std::stable_sort(activities.begin(), activities.end(),
                   [](const Activity& a, const Activity& b) { return a.start < b.start; });
  std::vector<Activity> merged;
  for (const Activity& activity : activities) {
    if (!merged.empty() && activity.start - merged.back().end <= joinGap) {
      merged.back().end = std::max(merged.back().end, activity.end);
    } else {
      merged.push_back(activity);
    }
  }
  return merged;
}

// The longest part of the open interval (from, to) that no microphone activity covers.
int64_t MeetingDetector::longestMicSilence(const std::vector<Activity>& mic, int64_t from, int64_t to) {
  int64_t longest = 0;
  int64_t cursor = from;
  for (const Activity& activity : mic) {
    if (!(activity.end > from && activity.start < to)) continue;
    if (activity.start > cursor) longest = std::max(longest, activity.start - cursor);
    cursor = std::max(cursor, activity.end);
    if (cursor >= to) break;
  }
  if (cursor < to) longest = std::max(longest, to - cursor);
  return longest;
}

std::vector<MeetingSpan> MeetingDetector::detect(const std::vector<MeetingUtterance>& utterances,
                                                 const std::vector<AppSample>& appSamples,
                                                 std::vector<int64_t> hardCuts) const {
  if (utterances.empty()) return {};
  std::vector<MeetingUtterance> sorted = utterances;
  std::stable_sort(sorted.begin(), sorted.end(), [](const MeetingUtterance& a, const MeetingUtterance& b) {
    return a.startWallclock < b.startWallclock;
  });
  std::map<int64_t, std::vector<MeetingUtterance>> byBoot;
  for (const MeetingUtterance& utterance : sorted) byBoot[utterance.bootSession].push_back(utterance);
  std::sort(hardCuts.begin(), hardCuts.end());

  std::vector<MeetingSpan> spans;
  for (const auto& [boot, inBoot] : byBoot) {
    std::vector<MeetingSpan> found = detectWithinBoot(inBoot, appSamples, hardCuts);
    spans.insert(spans.end(), found.begin(), found.end());
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const MeetingSpan& a, const MeetingSpan& b) { return a.startWallclock < b.startWallclock; });
  return spans;
}

std::vector<MeetingSpan> MeetingDetector::detectWithinBoot(const std::vector<MeetingUtterance>& utterances,
                                                           const std::vector<AppSample>& appSamples,
                                                           const std::vector<int64_t>& hardCuts) const {
  const Tunables& t = tunables_;
  std::vector<Activity> system;
  std::vector<Activity> mic;
  for (const MeetingUtterance& u : utterances) {
    (u.channel == Channel::system ? system : mic).push_back({u.startWallclock, u.endWallclock});
  }
  if (system.empty()) return {};
  system = merge(std::move(system), t.joinGapNanos);
  mic = merge(std::move(mic), t.joinGapNanos);

  std::vector<Run> runs;
  Run run{system.front().start, system.front().end, {}};
  const int64_t halfCutGap = t.minCutGapNanos / 2;
  for (size_t i = 1; i < system.size(); ++i) {
    const Activity& next = system[i];
    const int64_t gap = next.start - run.end;
    const int64_t micSilence = longestMicSilence(mic, run.end, next.start);
    const bool cutFound =
        gap >= t.minCutGapNanos && std::any_of(hardCuts.begin(), hardCuts.end(), [&](int64_t cut) {
          return run.end + halfCutGap < cut && cut < next.start - halfCutGap;
        });
    if (gap >= t.endSystemSilenceNanos && (gap > t.maxMicBridgeNanos || micSilence >= t.endSystemSilenceNanos)) {
      run.endReason = "system_silence";
      runs.push_back(run);
      run = {next.start, next.end, {}};
    } else if (cutFound && micSilence >= t.minCutGapNanos) {
      run.endReason = "episode_boundary";
      runs.push_back(run);
      run = {next.start, next.end, {}};
    } else {
      run.end = std::max(run.end, next.end);
    }
  }
  run.endReason = "stream_end";
  runs.push_back(run);

  std::vector<MeetingSpan> spans;
  for (const Run& r : runs) {
    if (auto span = evaluate(r, utterances, appSamples)) spans.push_back(std::move(*span));
  }
  return spans;
}

std::optional<MeetingSpan> MeetingDetector::evaluate(const Run& run, const std::vector<MeetingUtterance>& utterances,
                                                     const std::vector<AppSample>& appSamples) const {
  const Tunables& t = tunables_;
  std::vector<const MeetingUtterance*> window;
  for (const MeetingUtterance& u : utterances) {
    if (u.endWallclock > run.start - t.micGraceNanos && u.startWallclock < run.end + t.micGraceNanos) {
      window.push_back(&u);
    }
  }
  if (window.empty()) return std::nullopt;

  int64_t windowStart = window.front()->startWallclock;
  int64_t windowEnd = window.front()->endWallclock;
  for (const MeetingUtterance* u : window) {
    windowStart = std::min(windowStart, u->startWallclock);
    windowEnd = std::max(windowEnd, u->endWallclock);
  }
  const int64_t duration = windowEnd - windowStart;
  if (duration < t.minDurationNanos) return std::nullopt;

  int64_t micNanos = 0;
  int64_t systemNanos = 0;
  std::set<int64_t> speakers;
  for (const MeetingUtterance* u : window) {
    const int64_t length = u->endWallclock - u->startWallclock;
    if (u->channel == Channel::microphone) {
      micNanos += length;
    } else {
      systemNanos += length;
      if (u->speakerId) speakers.insert(*u->speakerId);
    }
  }
  const double micSeconds = static_cast<double>(micNanos) / 1e9;
  if (micSeconds < t.minMicSeconds) return std::nullopt;

  int64_t turns = 0;
  for (size_t i = 1; i < window.size(); ++i) {
    if (window[i]->channel != window[i - 1]->channel) ++turns;
  }
  if (turns < t.minTurns) return std::nullopt;

  // Samples with no identifier count in the conferencing share's denominator only.
  int64_t samples = 0;
  int64_t conferencing = 0;
  std::map<std::string, int64_t> counts;
  for (const AppSample& sample : appSamples) {
    if (sample.wallclock < windowStart || sample.wallclock > windowEnd) continue;
    ++samples;
    if (!sample.appBundleId) continue;
    ++counts[*sample.appBundleId];
    if (t.conferencingBundleIds.contains(*sample.appBundleId)) ++conferencing;
  }
  // On a tie the identifier that sorts first wins, so that a refresh over the same data always
  // stores the same application.
  std::optional<std::string> dominant;
  int64_t dominantCount = 0;
  for (const auto& [id, n] : counts) {
    if (n > dominantCount) {
      dominant = id;
      dominantCount = n;
    }
  }

  MeetingSpan span;
  span.detectReason = "concurrent_voice";
  // Counted in hundredths, so that the sums land exactly on the values they name (1.0 at most).
  int64_t hundredths = 50;
  if (samples > 0 && static_cast<double>(conferencing) / static_cast<double>(samples) >= 0.5) {
    span.detectReason += "+conferencing_app";
    hundredths = 75;
  }
  const double minutes = static_cast<double>(duration) / 6e10;
  if (minutes > 0 && static_cast<double>(turns) / minutes >= 1.5) hundredths += 10;
  if (speakers.size() >= 2) {
    hundredths += 10;
    span.detectReason += "+multi_speaker";
  }
  const double total = micSeconds + static_cast<double>(systemNanos) / 1e9;
  const double micShare = total <= 0.001 ? micSeconds / 0.001 : micSeconds / total;
  if (micShare >= 0.1 && micShare <= 0.7) hundredths += 5;

  const MeetingUtterance& first = *window.front();
  const MeetingUtterance& last = *window.back();
  span.bootSession = first.bootSession;
  span.startMonotonic = first.startMonotonic;
  span.endMonotonic = last.startMonotonic + (last.endWallclock - last.startWallclock);
  span.startWallclock = windowStart;
  span.endWallclock = windowEnd;
  span.tzOffset = first.tzOffset;
  span.confidence = static_cast<double>(std::min<int64_t>(hundredths, 100)) / 100.0;
  span.endReason = run.endReason;
  span.dominantAppBundleId = std::move(dominant);
  span.micSeconds = roundedToTenth(micSeconds);
  span.systemSeconds = std::round(static_cast<double>(systemNanos) / 1e8) / 10.0;
  span.turnCount = turns;
  span.speakerCount = static_cast<int64_t>(speakers.size());
  return span;
}

}  // namespace orlume
