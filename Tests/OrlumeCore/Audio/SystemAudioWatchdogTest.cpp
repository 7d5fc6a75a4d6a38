#include "OrlumeCore/Audio/SystemAudioWatchdog.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;
constexpr int64_t kStart = 1'700'000'000 * kSecond;

// The daemon's values: a stall after 5 s without buffers, 8 s of grace, signal lost after 60 s.
struct Case {
  const char* name;
  bool intendRunning;
  bool everSawSignal;
  bool permissionGranted;
  int64_t sinceStart;       // now − startedAt
  int64_t sinceBuffer;      // now − lastBufferAt
  int64_t sinceSignal;      // now − lastSignalAt (when there was signal)
  AudioSilenceVerdict expected;
};

TEST(SystemAudioWatchdog, FollowsTheDecisionTableAtTheDaemonsTimes) {
  using V = AudioSilenceVerdict;
  const Case cases[] = {
      {"stopped, whatever else", false, true, true, 100 * kSecond, 0, 0, V::notRunning},
      {"stopped, never signal", false, false, false, 100 * kSecond, 0, 0, V::notRunning},
      {"never signal at 7.9 s", true, false, true, 7'900 * kMs, 0, 0, V::warming},
      {"never signal at 8 s, grant given", true, false, true, 8 * kSecond, 0, 0, V::silentNoSignal},
      {"never signal at 8 s, grant missing", true, false, false, 8 * kSecond, 0, 0, V::probablySilent},
      {"never signal, stalled past the grace", true, false, false, 30 * kSecond, 5 * kSecond, 0, V::warming},
      {"never signal, 1 ns short of a stall", true, false, false, 30 * kSecond, 5 * kSecond - 1, 0,
       V::probablySilent},
      {"signal 59 s ago, zeros flowing", true, true, true, 100 * kSecond, 0, 59 * kSecond, V::receivingAudio},
      {"signal 60 s ago, zeros flowing", true, true, false, 100 * kSecond, 0, 60 * kSecond, V::signalLost},
      {"signal long ago, stalled", true, true, true, 100 * kSecond, 5 * kSecond, 90 * kSecond, V::receivingAudio},
      {"signal just now", true, true, false, 1 * kSecond, 0, 0, V::receivingAudio},
  };
  for (const Case& c : cases) {
    const int64_t now = kStart + c.sinceStart;
    EXPECT_EQ(SystemAudioWatchdog::verdict(c.intendRunning, c.everSawSignal, c.permissionGranted, now,
                                           now - c.sinceBuffer, c.everSawSignal ? now - c.sinceSignal : 0, kStart,
                                           5 * kSecond, 8 * kSecond, 60 * kSecond),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace orlume
