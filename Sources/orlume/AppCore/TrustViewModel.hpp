// The model behind the tray's status popover and the tray icon's glyph: is capture running,
// paused or idle; how much was captured today; how much background work the daemon still owes
// and how fast that shrinks. It reads the control flags, the readiness file, the number of
// active monitors and a dozen counts through one read-only reader, opened once and kept; its
// two actions are the "paused" and "drain" flag files. It never writes the database.
// Lives on the main thread. Every read runs on the executor's worker; each carries a sequence
// number, and a result older than one already applied is dropped whole. A pause or drain click
// wins over any read that may have seen the flag before the click.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/DaemonLife.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/ScreenSkipText.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

struct TrustServices {
  // Throws when the database cannot be opened (missing file, no key, a failed open).
  std::function<std::shared_ptr<DatabaseReader>()> openReader;
  std::function<bool()> isPaused;    // never throws
  std::function<bool()> isDraining;  // never throws
  std::function<void(bool)> setPaused;    // throws the file system's error
  std::function<void(bool)> setDraining;  // throws the file system's error
  std::function<std::optional<ReadinessState>()> readReadiness;  // never throws
  std::function<int64_t()> activeDisplays;  // monitors the session shows now; 0 when unknown
  std::function<int64_t()> now;             // wall-clock nanoseconds since 1970
  std::function<int64_t()> startOfTodayNs;  // local midnight (or the day's first instant)
  // Whether the process with this id still runs; never throws. None: the readiness file's age
  // alone tells a running daemon.
  DaemonLife::ProcessCheck processAlive;
  // Starts the capture daemon; throws an error whose text is a sentence for the user.
  std::function<void()> startService;
  std::shared_ptr<AppExecutor> executor;
  // The kind of session the daemon captures (the app's own); nothing: this process's.
  std::optional<DesktopSession> session{};
  // The local times the popover says (when the screen began to be skipped).
  WallclockText times{};
};

class TrustViewModel : public std::enable_shared_from_this<TrustViewModel> {
 public:
  enum class CaptureState { idle, paused, recording };

  struct Snapshot {
    std::optional<int64_t> lastCaptureNs;
    int64_t screensToday = 0;
    int64_t spokenToday = 0;
    int64_t capturedDisplaysToday = 0;
    int64_t activeDisplays = 0;
    bool hasDatabase = false;
    int64_t toTranscribe = 0;
    int64_t toDiarize = 0;
    int64_t toEnrich = 0;
    int64_t toSummarize = 0;
    int64_t toScene = 0;
    int64_t toConsolidate = 0;
    // The daemon's readiness says the speech model is not in place: the segments to transcribe
    // wait for it rather than drain.
    bool speechModelMissing = false;

    int64_t backlogTotal() const;
    bool operator==(const Snapshot&) const = default;
  };

  static constexpr std::chrono::milliseconds pollInterval{5000};
  // While the popover shows, it reads as often as Settings and setup do, so a daemon that
  // stopped or a pause set elsewhere is said within a second there too.
  static constexpr std::chrono::milliseconds visiblePollInterval{1000};
  static constexpr double recordingWithinSeconds = 120;
  static constexpr double trendWindowSeconds = 90;
  static constexpr double trendMinimumSeconds = 10;
  // A readiness file older than this says the daemon is not running.
  static constexpr double serviceFreshSeconds = DaemonLife::freshSeconds;
  static constexpr const char* waitsForModelTrend = "transcription waits for the speech model";

  // Reads the two flags once (on the worker); starts nothing else.
  static std::shared_ptr<TrustViewModel> make(TrustServices services);

  const Snapshot& snap() const { return snap_; }
  // The wall clock the snapshot is judged by (nanoseconds since 1970): ages shown beside it are
  // measured on it, so that they and "today" agree.
  int64_t now() const;
  // A whole read (flags, readiness, counts) has been applied; until then the values below are
  // their defaults.
  bool hasRead() const { return lastApplied_ > 0; }
  bool isPaused() const { return isPaused_; }
  bool isDraining() const { return isDraining_; }
  bool setupNeeded() const { return setupNeeded_; }
  // What transcription waits for while the speech model is missing (TrustStatusText's note).
  const std::optional<std::string>& speechModelNote() const { return speechModelNote_; }
  // That password managers are recorded like any other program now, while the running service
  // cannot tell which program has the keyboard (BlocklistText::blindSpot); once it was seen to
  // become able to, that those opened before are recorded until reopened (BlocklistText::turnedOn).
  const std::optional<std::string>& blocklistNote() const { return blocklistNote_; }
  // What of the sound the running daemon does not record now (SoundText::missing); none while a
  // microphone is recorded or the daemon does not run.
  const std::optional<std::string>& soundNote() const { return soundNote_; }
  // What the running daemon's sound server answered; unknown while it does not run.
  PermissionState microphone() const { return microphone_; }
  const std::optional<std::string>& backlogTrend() const { return backlogTrend_; }
  // DaemonLife::runs at the last read (a stopped daemon is seen at the next read, not 45 s
  // later); true until the first read.
  bool serviceRunning() const { return serviceRunning_; }
  // What a running daemon's capture waits for (the screen cast, the keyring, the store); none
  // while it captures or when the daemon is not running.
  const std::optional<CaptureWaiting>& captureWaiting() const { return captureWaiting_; }
  // The running daemon has not asked for the screen yet (its grant undetermined, nothing waited
  // for): on Wayland its first capture cycle is about to ask the desktop's portal.
  bool screenNotAskedYet() const { return screenNotAskedYet_; }
  // The running daemon reaches a sound input, so sound is recorded while the screen waits.
  bool soundReachable() const { return soundReachable_; }
  // The running daemon reads no screen while a window of the app shows (on Wayland); the
  // popover is one of them.
  bool screenPausesForOwnWindows() const { return screenPausesForOwnWindows_; }
  // Why and since when the running daemon skips the screen, as the popover's title and the line
  // under it say it (ScreenSkipText::note); none while it reads the screen or does not run.
  const std::optional<ScreenSkipNote>& screenSkipNote() const { return screenSkipNote_; }
  // While the running daemon holds the screen back for the app's windows: since when, and which.
  const std::optional<OwnWindowsPause>& screenHeldBack() const { return screenHeldBack_; }
  // A start asked for from the popover is under way.
  bool startingService() const { return startingService_; }
  // Why the last start failed; cleared by the next start that succeeds.
  const std::optional<std::string>& startError() const { return startError_; }
  ChangeObservers& listeners() { return listeners_; }

  // Counted only while the popover shows: the trust view sets it on appearing, clears it on
  // disappearing.
  bool backlogVisible = false;
  // Told the capture state after every applied successful read and every pause toggle.
  std::function<void(CaptureState)> onStateChange;

  // Refreshes now and every 5 s for the model's life, every second while the popover shows.
  void startPolling();
  // One read of flags, readiness and counts; returns at once.
  void refresh();
  CaptureState captureState() const;
  void togglePause();
  void toggleDraining();
  // Starts the daemon through its service (on the worker), then reads again.
  void startService();

  // The trend sentence for a visible read's backlog total, from the totals of the last 90 s:
  // "≈20/min · ~5m left", "growing ≈20/min", "holding steady", or none. While speech waits
  // for its model no estimate holds: the sentence says that it waits.
  void updateBacklogTrend(int64_t total);

 private:
  struct ReadResult;
  struct ReaderSlot {
    std::mutex mu;
    std::shared_ptr<DatabaseReader> reader;  // guarded by mu; opened once, then kept
  };

  explicit TrustViewModel(TrustServices services);
  void apply(uint64_t sequence, ReadResult result);

  TrustServices services_;
  std::shared_ptr<ReaderSlot> slot_ = std::make_shared<ReaderSlot>();
  Snapshot snap_;
  bool isPaused_ = false;
  bool isDraining_ = false;
  bool setupNeeded_ = false;
  std::optional<std::string> speechModelNote_;
  std::optional<std::string> blocklistNote_;
  // A read saw the running daemon unable to tell which program has the keyboard: a later read
  // that sees it able says what holds only after a reopen.
  bool sawKeyboardProgramUntold_ = false;
  std::optional<std::string> soundNote_;
  PermissionState microphone_ = PermissionState::unknown;
  bool serviceRunning_ = true;
  std::optional<CaptureWaiting> captureWaiting_;
  bool screenNotAskedYet_ = false;
  bool soundReachable_ = false;
  bool screenPausesForOwnWindows_ = false;
  std::optional<ScreenSkipNote> screenSkipNote_;
  std::optional<OwnWindowsPause> screenHeldBack_;
  bool startingService_ = false;
  std::optional<std::string> startError_;
  std::optional<std::string> backlogTrend_;
  std::deque<std::pair<int64_t, int64_t>> backlogHistory_;  // (total, wall-clock ns), oldest first
  ChangeObservers listeners_;
  void schedulePoll();
  int64_t ticksSincePoll_ = 0;  // seconds since the last poll while the popover is hidden
  // A click on pause or drain must not be undone by a poll that read the flag before the click
  // wrote it: while a toggle is in flight no read changes that flag, and afterwards only reads
  // issued after the toggle's answer do.
  struct FlagGate {
    int pending = 0;
    uint64_t readsFrom = 0;  // the first read sequence that may set the flag
    bool accepts(uint64_t sequence) const { return pending == 0 && sequence >= readsFrom; }
  };
  FlagGate pauseGate_;
  FlagGate drainGate_;
  // Sets a flag file on the worker, reads back what exists and hands that to `apply` on the
  // main thread.
  void toggleFlag(FlagGate TrustViewModel::*gate, bool wanted, std::function<void(bool)> set,
                  std::function<bool()> read, std::function<void(TrustViewModel&, bool)> apply);
  uint64_t lastIssued_ = 0;
  uint64_t lastApplied_ = 0;
};

}  // namespace orlume::app
