// What the status popover says about its model: title, subtitle and accent of the capture
// state, the age texts, the displays check, the backlog headline and its parts. Pure functions
// of the model's values and the current time. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/ScreenSkipText.hpp"
#include "orlume/AppCore/StatusChip.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"

namespace orlume::app {

struct TrustStatusText {
  // Seconds since the last capture; negative for one dated in the future; none without one.
  static std::optional<double> ageSeconds(const TrustViewModel::Snapshot& snap, int64_t nowNs);
  // A stopped daemon is said first (after a pause): without it nothing else will change. Then
  // what a running daemon's capture waits for (`waiting`): the screen alone, while sound goes on
  // being recorded when `soundReachable`, or everything. Then, while the daemon skips the screen
  // (a window of the app, the user's idleness, a focused password field, an excluded
  // application, a locked screen: `screenSkip`, the model's screenSkipNote), that the screen, or
  // everything, is not recorded, since when and why: never "Capturing" over a screen that is not
  // read. Where the active window of the app holds the screen back (`screenPausesForOwnWindows`,
  // Wayland), the popover is that window: it says the state of capture apart from its own hold,
  // which ends as soon as the user goes elsewhere, and that it holds it ("Capturing — paused
  // while this window is open"); `age` is then taken as of when it opened. Before anything is
  // captured, the subtitle says what will be, by what the running daemon's sound server answered
  // (`microphone`; none: screen and audio).
  static std::string stateTitle(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                                bool serviceRunning = true, const std::optional<CaptureWaiting>& waiting = std::nullopt,
                                bool screenPausesForOwnWindows = false,
                                const std::optional<ScreenSkipNote>& screenSkip = std::nullopt);
  static std::string stateSubtitle(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                                   bool serviceRunning = true,
                                   const std::optional<CaptureWaiting>& waiting = std::nullopt,
                                   bool soundReachable = false,
                                   const std::optional<ScreenSkipNote>& screenSkip = std::nullopt,
                                   std::optional<PermissionState> microphone = std::nullopt);
  static Accent stateAccent(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                            bool serviceRunning = true, const std::optional<CaptureWaiting>& waiting = std::nullopt,
                            const std::optional<ScreenSkipNote>& screenSkip = std::nullopt);

  // The last capture's age is said in green only while the popover says capture runs (its accent
  // is green): never beside "Paused", a skipped screen or a service that is not running.
  static bool lastCaptureLive(bool isPaused, const TrustViewModel::Snapshot& snap, std::optional<double> age,
                              bool serviceRunning, const std::optional<CaptureWaiting>& waiting,
                              const std::optional<ScreenSkipNote>& screenSkip);

  // Why capture waits and what the user can do, for the card under the title; nothing when it
  // does not wait.
  static std::optional<std::string> waitingNote(const std::optional<CaptureWaiting>& waiting);
  // The pause button's words: "Resume capture" while paused; "Pause capture" while capture
  // runs; "Pause sound recording" while only sound is recorded (the screen waits); nothing when
  // nothing is recorded to pause (no running daemon, or capture waits for the store).
  static std::optional<std::string> pauseTitle(bool isPaused, bool serviceRunning,
                                               const std::optional<CaptureWaiting>& waiting, bool soundReachable);

  // "59s ago", "1m ago", "1h ago", "1d ago": whole units, negative input counts as 0.
  static std::string ago(double seconds);
  // At least one monitor, and OCR today from at least as many displays as there are monitors.
  static bool displaysOK(const TrustViewModel::Snapshot& snap);
  // "—" without monitors, else "2 of 3".
  static std::string displaysValue(const TrustViewModel::Snapshot& snap);

  // The part of the backlog that the daemon can work on now: all of it but the segments that
  // wait for a missing speech model.
  static int64_t movableBacklog(const TrustViewModel::Snapshot& snap);
  // The backlog is being worked through now: the drain flag is set, the daemon that reads it
  // runs, and some of the work can move. A flag left behind by a stopped daemon, or set over
  // work that only waits for the speech model, drains nothing.
  static bool processing(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning);
  // "Processing queue clear", "1 item queued", "1,204 items — processing now…", or what the
  // backlog waits for: "3 items waiting for the speech model", "3 items waiting for the capture
  // service". Its count is the sum of the lines under it (backlogLines), so the two always
  // agree; where part of the backlog waits for the speech model, what moves is named apart:
  // "21 items — processing 1 now…".
  static std::string backlogHeadline(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning);

  // What the "process backlog now" control shows: nothing while there is nothing it could
  // speed up; an offer; "processing now" while the drain really runs; a request that waits
  // (the flag is set but nothing moves), which a click withdraws.
  enum class DrainLook { hidden, offered, processing, requested };
  static DrainLook drainLook(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning);
  // The words of that control: what a click does when it does something, else why it does
  // nothing ("Nothing to process", "Processing waits for the capture service"), never an offer
  // that cannot be taken.
  static std::string drainTitle(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning);
  // Every text drainTitle gives, for the row to keep the height of the longest.
  static std::vector<std::string> drainTitles();
  // Pausing is offered only while a daemon runs to obey it; a set pause flag can always be
  // withdrawn.
  static bool offersPause(bool isPaused, bool serviceRunning);
  // While the daemon reports the speech model missing: "Transcription waits for the speech
  // model", with how its download goes ("downloading, 45%") or why it failed and when it is
  // tried again. None while the model is there or nothing is reported. A daemon that is not
  // running downloads and retries nothing: then the note says that the download goes on once
  // the capture service runs again, never a time or a share that the last report promised.
  static std::optional<std::string> speechModelNote(const std::optional<ReadinessState>& readiness,
                                                    bool serviceRunning = true);
  // One line per backlog field above 0, scene tagging before meeting summaries: its count and
  // the words after it. The headline's count and the popover's lines both come from here.
  struct BacklogLine {
    int64_t count = 0;
    std::string words;  // " to transcribe", " waiting for the speech model", …
  };
  static std::vector<BacklogLine> backlogLines(const TrustViewModel::Snapshot& snap);
  // backlogLines as texts: "2 to transcribe".
  static std::vector<std::string> backlogParts(const TrustViewModel::Snapshot& snap);
  // The headline already says for what the whole backlog waits: a running daemon whose every
  // item waits for the speech model.
  static bool headlineSaysWhatWaits(const TrustViewModel::Snapshot& snap, bool isDraining, bool serviceRunning);
  // The parts shown under the headline: backlogParts, but none that only repeats the headline.
  static std::vector<std::string> backlogDetailParts(const TrustViewModel::Snapshot& snap, bool isDraining,
                                                     bool serviceRunning);
  // 1234 → "1,234".
  static std::string grouped(int64_t value);

  TrustStatusText() = delete;
};

}  // namespace orlume::app
