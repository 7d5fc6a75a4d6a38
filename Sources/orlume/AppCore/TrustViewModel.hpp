// The model behind the tray's status popover and the tray icon's glyph: is capture running,
// paused or idle; how much was captured today; how much background work the daemon still owes
// and how fast that shrinks. It reads the control flags, the readiness file, the number of
// active monitors and a dozen counts through one read-only reader, opened once and kept; its
// two actions are the "paused" and "drain" flag files. It never writes the database.
// Lives on the main thread. Every read runs on the executor's worker; each carries a sequence
// number, and a result older than one already applied is dropped whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::app {

struct TrustServices {
  // Throws when the database cannot be opened (missing file, no key, a failed open).
  std::function<std::shared_ptr<DatabaseReader>()> openReader;
  std::function<bool()> isPaused;    // never throws
  std::function<bool()> isDraining;  // never throws
  std::function<void(bool)> setPaused;    // throws the file system's error
  std::function<void(bool)> setDraining;  // throws the file system's error
  std::function<std::optional<ReadinessState>()> readReadiness;  // never throws
  std::function<int64_t()> activeDisplays;  // monitors the X server shows now; 0 when unknown
  std::function<int64_t()> now;             // wall-clock nanoseconds since 1970
  std::function<int64_t()> startOfTodayNs;  // local midnight (or the day's first instant)
  std::shared_ptr<AppExecutor> executor;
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
  static constexpr double recordingWithinSeconds = 120;
  static constexpr double trendWindowSeconds = 90;
  static constexpr double trendMinimumSeconds = 10;
  static constexpr const char* waitsForModelTrend = "transcription waits for the speech model";

  // Reads the two flags once (on the worker); starts nothing else.
  static std::shared_ptr<TrustViewModel> make(TrustServices services);

  const Snapshot& snap() const { return snap_; }
  bool isPaused() const { return isPaused_; }
  bool isDraining() const { return isDraining_; }
  bool setupNeeded() const { return setupNeeded_; }
  const std::optional<std::string>& backlogTrend() const { return backlogTrend_; }
  ChangeObservers& listeners() { return listeners_; }

  // Counted only while the popover shows: the trust view sets it on appearing, clears it on
  // disappearing.
  bool backlogVisible = false;
  // Told the capture state after every applied successful read and every pause toggle.
  std::function<void(CaptureState)> onStateChange;

  // Refreshes now and every 5 s for the model's life.
  void startPolling();
  // One read of flags, readiness and counts; returns at once.
  void refresh();
  CaptureState captureState() const;
  void togglePause();
  void toggleDraining();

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
  std::optional<std::string> backlogTrend_;
  std::deque<std::pair<int64_t, int64_t>> backlogHistory_;  // (total, wall-clock ns), oldest first
  ChangeObservers listeners_;
  void schedulePoll();
  // Sets a flag file on the worker, reads back what exists and hands that to `apply` on the
  // main thread.
  void toggleFlag(bool wanted, std::function<void(bool)> set, std::function<bool()> read,
                  std::function<void(TrustViewModel&, bool)> apply);
  uint64_t lastIssued_ = 0;
  uint64_t lastApplied_ = 0;
};

}  // namespace orlume::app
