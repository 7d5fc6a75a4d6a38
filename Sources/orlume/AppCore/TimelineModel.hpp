// The app's model of one window of time: what the screen and the microphone and speakers
// captured between two instants, the stretches that are missing and why, what was said, and on
// which displays. One load reads everything in one snapshot off the main thread and publishes
// the result on the main thread; the ribbon draws it and the frame views ask it whether a frame
// exists at the playhead. Only the newest load publishes: its window, ticks and lists appear
// together, so the lists shown always belong to the window shown. Nothing is published after
// the moment of the load: a window reaching into the future ends at that moment. Main thread
// only, except the static helpers, which are pure.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"

namespace orlume::app {

class TimelineModel {
 public:
  // [start, end] in wall-clock nanoseconds.
  using Interval = std::pair<int64_t, int64_t>;
  // A capture-state event: its instant and kind.
  using Event = std::pair<int64_t, std::string>;

  struct Span {
    std::string id;  // fresh on every publication
    int64_t start = 0;
    int64_t end = 0;
  };
  // A search-hit mark, made by the caller of load().
  struct Tick {
    std::string id;
    int64_t t = 0;
    bool screen = false;
  };
  struct Utterance {
    int64_t id = 0;  // the transcript row
    int64_t t = 0;
    std::string text;
    bool isMic = false;
    std::optional<std::string> speakerName;
    std::string who;  // the label shown for the speaker
  };
  // `nothingRecorded`: before anything was ever recorded (before the first capture).
  enum class GapKind { idle, excluded, gap, nothingRecorded };
  struct Gap {
    std::string id;
    int64_t start = 0;
    int64_t end = 0;
    GapKind kind = GapKind::gap;
    std::string reason;
  };
  struct DisplayOption {
    int64_t id = 0;  // the display row, -1 for the display of rows that name none
    std::optional<int64_t> displayId;
    std::string label;
    std::string detail;  // "1920×1080", or empty
    bool operator==(const DisplayOption&) const = default;
  };
  enum class FrameAvailability { videoFrame, agedOutFrame, capturedWithoutFrame, notCaptured };

  // What the views read. Replaced whole on every change.
  struct State {
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
    std::vector<Span> capturedSpans;
    std::vector<Span> videoSpans;
    // Starts of the video chunks in the window that the daemon still writes: a chunk's file is
    // read back only once it closes.
    std::vector<int64_t> openVideoStarts;
    std::vector<Span> agedOutSpans;
    std::vector<Span> audioSpans;
    std::vector<Span> audioAgedOutSpans;
    std::vector<Utterance> utterances;
    std::vector<Gap> gaps;
    std::vector<Tick> ticks;
    std::vector<DisplayOption> availableDisplays;
    bool loaded = false;  // true once the first load finished, whatever its outcome
    std::optional<std::string> readError;
    // The last instant the read could know of: the window's end, or the moment of the load when
    // the window reaches past it. Nothing after it is drawn or played; without a read, no limit.
    int64_t until = std::numeric_limits<int64_t>::max();
  };

  // The rows of one window read.
  struct Raw {
    struct Line {
      int64_t id = 0;
      int64_t wallclock = 0;
      std::string text;
      std::string source;
      std::optional<int64_t> speakerId;
      std::optional<std::string> speakerName;
    };
    struct Display {
      std::optional<int64_t> id;
      std::optional<std::string> label;
      std::optional<int64_t> width;
      std::optional<int64_t> height;
    };
    std::vector<int64_t> moments;
    std::vector<Interval> chunks;
    std::vector<int64_t> openChunkStarts;
    std::vector<Interval> agedOut;
    std::vector<Interval> audio;
    std::vector<Interval> audioAged;
    std::vector<Line> utterances;
    std::vector<Event> events;
    std::vector<Display> displays;
    // The kind of the last capture-state change before the window: the state at its start.
    std::optional<std::string> stateBefore;
    // The earliest instant anything was recorded at all (a moment, a state change, audio or
    // video), or none while nothing ever was.
    std::optional<int64_t> firstRecord;
  };

  // What is known of the time around a window besides the events inside it.
  struct GapHistory {
    // The kind of the last capture-state change before the window's start, if known.
    std::optional<std::string> stateBefore;
    // Before this instant nothing was ever recorded; absent when not known.
    std::optional<int64_t> recordedSince;
  };

  // Screen moments merge when at most 180 s apart, video chunks within 3 s, audio within 1 s;
  // an uncovered stretch of at least 5 s is a gap.
  static constexpr int64_t momentJoinNanos = 180'000'000'000;
  static constexpr int64_t videoJoinNanos = 3'000'000'000;
  static constexpr int64_t audioJoinNanos = 1'000'000'000;
  static constexpr int64_t minimumGapNanos = 5'000'000'000;
  static constexpr int transcriptLineLimit = 3000;

  using Log = std::function<void(std::string_view)>;
  // Wall-clock nanoseconds now.
  using Clock = std::function<int64_t()>;

  // Opens nothing yet. `now` defaults to the system's wall clock.
  TimelineModel(OpenReader openReader, std::shared_ptr<AppExecutor> executor, Log log, Clock now = {});
  TimelineModel(const TimelineModel&) = delete;
  TimelineModel& operator=(const TimelineModel&) = delete;

  const State& state() const noexcept { return state_; }
  ChangeObservers& observers() noexcept { return observers_; }

  // Loads [center − halfSpan, center + halfSpan]; `displayId` restricts screen moments and video
  // to one display. Results arrive through state(); a load started later supersedes this one.
  void load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan);

  // What the published spans say about a frame at `at`.
  FrameAvailability availability(int64_t at) const;
  // Whether recorded sound (kept or aged out) covers `at`.
  bool soundAt(int64_t at) const;
  // For a video frame at `at` whose chunk is still being written: the latest its chunk closes
  // (its start plus the longest the daemon lets a chunk run and the time it takes to close it),
  // when the frame can be read back.
  // None for a frame of a closed chunk, or no video frame.
  std::optional<int64_t> videoClosesBy(int64_t at) const;

  // Merged pairs sorted by start: a pair starting at most `joinTolerance` after the merged end
  // before it joins it.
  static std::vector<Interval> coalesce(std::vector<Interval> pairs, int64_t joinTolerance);
  // The uncovered stretches of at least 5 s of the window. Each is told by the capture state in
  // force along it: the state changes inside it cut it into pieces named by the state each one
  // lies in (the state at its start is the last change at or before it, else `history`'s), time
  // before `history.recordedSince` is nothing recorded, neighbours of one name merge, and a
  // piece shorter than 5 s joins its neighbour. Kinds that change no state are ignored.
  static std::vector<Gap> classifyGaps(std::vector<Interval> coverage, int64_t windowStart, int64_t windowEnd,
                                       const std::vector<Event>& events, const GapHistory& history = {});
  // The reason text of an event kind that names gaps, or nothing.
  static std::optional<std::string> label(std::string_view kind);

  // The reads of one window in one snapshot. Throws the reader's errors.
  static Raw fetchRaw(DatabaseReader& reader, int64_t start, int64_t end, std::optional<int64_t> displayId);
  // The lists that rows give for the window [start, end] as known at `now`, into `state`:
  // nothing reaches past `now`, and the gaps end there.
  static void apply(const Raw& raw, int64_t start, int64_t end, int64_t now, State& state);

 private:
  void finishOpenFailure(uint64_t generation, const std::string& reason);
  void finishRead(uint64_t generation, std::shared_ptr<DatabaseReader> reader, State next, bool succeeded,
                  const std::string& failure);
  void publish(State next);

  OpenReader openReader_;
  std::shared_ptr<AppExecutor> executor_;
  Log log_;
  Clock now_;
  std::shared_ptr<DatabaseReader> reader_;
  uint64_t generation_ = 0;
  State state_;
  ChangeObservers observers_;
  Liveness liveness_;
};

}  // namespace orlume::app
