// Finds meetings in the two audio channels: a long stretch of system-channel speech (remote
// voices) in which the user also speaks into the microphone and the two keep alternating. A
// pure computation over transcript utterances, samples of the frontmost application and hard
// cut instants; it reads and writes nothing. Values only; any thread, any number at once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct MeetingUtterance {
  enum class Channel { microphone, system };

  MeetingUtterance() = default;
  MeetingUtterance(Channel channel, int64_t bootSession, int64_t startMonotonic, int64_t startWallclock,
                   int64_t endWallclock, int64_t tzOffset, std::optional<int64_t> speakerId = std::nullopt)
      : channel(channel),
        bootSession(bootSession),
        startMonotonic(startMonotonic),
        startWallclock(startWallclock),
        endWallclock(endWallclock),
        tzOffset(tzOffset),
        speakerId(speakerId) {}

  Channel channel = Channel::microphone;
  int64_t bootSession = 0;
  int64_t startMonotonic = 0;
  int64_t startWallclock = 0;
  int64_t endWallclock = 0;
  int64_t tzOffset = 0;               // seconds east of GMT
  std::optional<int64_t> speakerId;  // diarized speaker row, when one was attributed

  bool operator==(const MeetingUtterance&) const = default;
};

// "microphone", "system".
std::string_view toString(MeetingUtterance::Channel channel);
// Exact, case-sensitive; nothing for any other text.
std::optional<MeetingUtterance::Channel> meetingChannelFromString(std::string_view text);

struct AppSample {
  AppSample() = default;
  AppSample(int64_t wallclock, std::optional<std::string> appBundleId = std::nullopt)
      : wallclock(wallclock), appBundleId(std::move(appBundleId)) {}

  int64_t wallclock = 0;
  std::optional<std::string> appBundleId;  // the frontmost application's identifier

  bool operator==(const AppSample&) const = default;
};

struct MeetingSpan {
  int64_t bootSession = 0;
  int64_t startMonotonic = 0;
  int64_t endMonotonic = 0;
  int64_t startWallclock = 0;
  int64_t endWallclock = 0;
  int64_t tzOffset = 0;
  double confidence = 0.5;  // 0.5 to 1.0
  // "concurrent_voice", then optionally "+conferencing_app", then optionally "+multi_speaker".
  std::string detectReason;
  std::string endReason;  // "system_silence", "episode_boundary" or "stream_end"
  std::optional<std::string> dominantAppBundleId;
  double micSeconds = 0;     // rounded to one decimal
  double systemSeconds = 0;  // rounded to one decimal
  int64_t turnCount = 0;     // channel changes between consecutive utterances
  int64_t speakerCount = 0;  // distinct known speakers on the system channel

  bool operator==(const MeetingSpan&) const = default;
};

class MeetingDetector {
 public:
  struct Tunables {
    int64_t endSystemSilenceNanos = 90'000'000'000;
    int64_t maxMicBridgeNanos = 600'000'000'000;
    int64_t joinGapNanos = 30'000'000'000;
    int64_t micGraceNanos = 30'000'000'000;
    int64_t minDurationNanos = 60'000'000'000;
    double minMicSeconds = 5.0;
    int64_t minTurns = 5;
    int64_t minCutGapNanos = 20'000'000'000;
    // Frontmost applications that mark a call; exact, case-sensitive identifiers.
    std::set<std::string> conferencingBundleIds = defaultConferencingBundleIds();

    // The desktop-file ids and window classes of the conferencing applications of a Linux
    // desktop (native, Flatpak and Snap packagings), in a fixed order.
    static const std::vector<std::string>& conferencingApplications();
    static std::set<std::string> defaultConferencingBundleIds();

    bool operator==(const Tunables&) const = default;
  };

  // The default tunables, the ones every part of the system uses.
  MeetingDetector();
  explicit MeetingDetector(Tunables tunables);

  const Tunables& tunables() const noexcept { return tunables_; }

  // Spans sorted by start ascending; inputs in any order; never fails. Spans never combine
  // utterances of different boot sessions. `hardCuts`: wall-clock instants at which the user's
  // activity is known to have changed (episode starts and ends).
  std::vector<MeetingSpan> detect(const std::vector<MeetingUtterance>& utterances,
                                  const std::vector<AppSample>& appSamples, std::vector<int64_t> hardCuts) const;

 private:
  struct Activity {
    int64_t start = 0;
    int64_t end = 0;
  };
  struct Run {
    int64_t start = 0;
    int64_t end = 0;
    std::string endReason;
  };

  // `utterances`: one boot session, sorted by start; `hardCuts` sorted.
  std::vector<MeetingSpan> detectWithinBoot(const std::vector<MeetingUtterance>& utterances,
                                            const std::vector<AppSample>& appSamples,
                                            const std::vector<int64_t>& hardCuts) const;
  std::optional<MeetingSpan> evaluate(const Run& run, const std::vector<MeetingUtterance>& utterances,
                                      const std::vector<AppSample>& appSamples) const;
  static std::vector<Activity> merge(std::vector<Activity> activities, int64_t joinGap);
  static int64_t longestMicSilence(const std::vector<Activity>& mic, int64_t from, int64_t to);

  Tunables tunables_;
};

}  // namespace orlume
