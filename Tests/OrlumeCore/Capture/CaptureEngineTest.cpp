#include "OrlumeCore/Capture/CaptureEngine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"
#include "OrlumeCore/Capture/DisplayRegistry.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PhaseTimeout.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/InMemoryFrameGrabber.hpp"
#include "Support/RecordingAudioEngine.hpp"
#include "Support/RecordingRetentionWriter.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/StaticContextProvider.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using SkipReason = CaptureDecision::SkipReason;
using Outcome = CaptureEngine::Outcome;

constexpr int64_t kSecond = 1'000'000'000;

// A gate that a blocked call waits at until the test lets one call (or all) through.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mu_);
    ++waiting_;
    opened_.wait(lock, [&] { return open_ || permits_ > 0; });
    --waiting_;
    if (!open_) --permits_;
  }
  void letOneThrough() {
    std::lock_guard lock(mu_);
    ++permits_;
    opened_.notify_all();
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    opened_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mu_
  int permits_ = 0;    // guarded by mu_
  int waiting_ = 0;    // guarded by mu_
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// Displays as the test sets them; can fail or block its display reads and counts them.
class ScriptedContextProvider final : public ContextProvider {
 public:
  CaptureContext currentContext() override { return {}; }
  std::vector<DisplayContext> currentDisplayContexts() override {
    ++displayReads;
    if (onRead) onRead();
    if (blockReads) gate.pass();
    std::lock_guard lock(mu);
    if (failuresLeft > 0) {
      --failuresLeft;
      throw std::runtime_error("window server unavailable");
    }
    return displays;
  }
  std::vector<OCRLine> foregroundAccessibleText() override {
    ++accessibleTextCalls;
    return {};
  }
  void setDisplays(std::vector<DisplayContext> value) {
    std::lock_guard lock(mu);
    displays = std::move(value);
  }

  std::mutex mu;
  std::vector<DisplayContext> displays;  // guarded by mu
  int failuresLeft = 0;                  // guarded by mu
  std::atomic<int> displayReads{0};
  std::atomic<int> accessibleTextCalls{0};
  std::atomic<bool> blockReads{false};
  std::function<void()> onRead;  // set before the engine runs
  Gate gate;
};

// Grabs like the in-memory grabber, but holds grabs of one display at a gate.
class GatedGrabber final : public FrameGrabber {
 public:
  FramePixels grab(uint32_t id) override {
    if (id == blockedDisplay) gate.pass();
    return {PixelImage::filled(8, 8, 1, 2, 3)};
  }
  uint32_t blockedDisplay = 99;
  Gate gate;
};

DisplayContext display(uint32_t id, std::string app, std::string title, bool foreground) {
  DisplayContext d;
  d.cgDisplayID = id;
  d.context.appBundleId = std::move(app);
  d.context.windowTitle = std::move(title);
  d.isForeground = foreground;
  return d;
}

// A 32 × 32 black frame whose first `white` pixels are white.
FramePixels speckled(int white) {
  std::vector<uint8_t> bytes(32 * 32 * 4, 0);
  for (size_t i = 0; i < bytes.size(); i += 4) bytes[i + 3] = 255;
  for (int i = 0; i < white; ++i) std::fill_n(bytes.begin() + i * 4, 4, 255);
  return {PixelImage::make(32, 32, 32 * 4, std::move(bytes))};
}

class CaptureEngineTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  testing::FakeClock clock{1'700'000'000'000'000'000};
  std::atomic<int64_t> sequence{0};
  std::shared_ptr<FrameGrabber> grabber = std::make_shared<testing::InMemoryFrameGrabber>();
  std::shared_ptr<testing::InMemoryFrameGrabber> probe = std::make_shared<testing::InMemoryFrameGrabber>();
  std::shared_ptr<FrameBuffer> buffer = std::make_shared<FrameBuffer>();
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool, JobQueue::Config::defaults(), clock.function());
  std::shared_ptr<testing::ScriptedOCREngine> ocr =
      std::make_shared<testing::ScriptedOCREngine>(std::vector<OCRLine>{OCRLine("Hello", 0.9f)});
  std::shared_ptr<testing::RecordingRetentionWriter> retention = std::make_shared<testing::RecordingRetentionWriter>();
  std::shared_ptr<ScriptedContextProvider> context = std::make_shared<ScriptedContextProvider>();
  std::shared_ptr<testing::FixedSecureFieldDetector> secure = std::make_shared<testing::FixedSecureFieldDetector>();
  std::shared_ptr<testing::RecordingAudioEngine> audio = std::make_shared<testing::RecordingAudioEngine>();
  std::atomic<bool> locked{false}, granted{true};
  std::atomic<double> idleSeconds{0};
  std::deque<bool> pauseScript;  // read by the loop thread only
  std::mutex logMu;
  std::vector<std::string> logLines;  // guarded by logMu
  std::mutex timelineMu;
  std::vector<std::string> timeline;  // guarded by timelineMu; "sleep <ns>" and "cycle"
  std::function<void()> onSleep;
  CaptureEngine::Config config{90.0, 2s, 30 * kSecond, 5 * kSecond, 1s, 30 * kSecond, 5 * kSecond, 30s};

  CaptureInstant instant() { return CaptureInstant{clock.now() + ++sequence, 1, 0, 0}; }

  std::shared_ptr<CaptureCoordinator> coordinator() {
    auto sink = std::make_shared<DatabaseCaptureEventSink>(pool, [this] { return instant(); });
    auto orchestrator = std::make_shared<CaptureOrchestrator>([] { return Verdict::proceed(); }, sink);
    return std::make_shared<CaptureCoordinator>(orchestrator, grabber, buffer, pool, queue, retention,
                                                [this] { return instant(); });
  }

  CaptureEngine::Services services(bool withAudio = false, bool withProbe = true) {
    auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
    auto handler = std::make_shared<OCRJobHandler>(ocr, buffer, pool, governor, 0.3f, retention,
                                                   OCRJobHandler::Log{}, [this] { return instant(); });
    CaptureEngine::Services s;
    s.coordinator = coordinator();
    s.ocrWorker = std::make_shared<JobWorker>(queue, "ocr", std::map<std::string, std::shared_ptr<JobHandler>>{
                                                                {"ocr", handler}});
    s.context = context;
    s.secureField = secure;
    s.audio = withAudio ? audio : nullptr;
    s.idleSeconds = [this] { return idleSeconds.load(); };
    s.isLocked = [this] { return locked.load(); };
    s.isPaused = [this] {
      if (pauseScript.empty()) return false;
      const bool paused = pauseScript.front();
      pauseScript.pop_front();
      return paused;
    };
    s.probeGrabber = withProbe ? probe : nullptr;
    s.screenRecordingGranted = [this] { return granted.load(); };
    s.now = clock.function();
    s.log = [this](std::string_view line) {
      std::lock_guard lock(logMu);
      logLines.emplace_back(line);
    };
    s.sleep = [this](std::chrono::nanoseconds duration, std::stop_token) {
      {
        std::lock_guard lock(timelineMu);
        timeline.push_back("sleep " + std::to_string(duration.count()));
      }
      if (onSleep) onSleep();
    };
    context->onRead = [this] {
      std::lock_guard lock(timelineMu);
      timeline.push_back("cycle");
    };
    return s;
  }
  std::unique_ptr<CaptureEngine> engine(bool withAudio = false, bool withProbe = true) {
    return std::make_unique<CaptureEngine>(services(withAudio, withProbe), config);
  }

  // The loop's steps; the audio supervisor's one-second sleeps left out.
  std::vector<std::string> steps() {
    std::lock_guard lock(timelineMu);
    std::vector<std::string> loop;
    for (const auto& step : timeline) {
      if (step != "sleep 1000000000") loop.push_back(step);
    }
    return loop;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(logMu);
    return logLines;
  }
  size_t countLogs(const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : logs()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<Moment> moments() { return pool->read([](DatabaseConnection& c) { return Moment::fetchAll(c); }); }
  std::optional<Moment> moment(int64_t id) {
    return pool->read([&](DatabaseConnection& c) { return Moment::fetchOne(c, id); });
  }
  std::vector<CaptureStateEvent> events() {
    return pool->read([](DatabaseConnection& c) { return CaptureStateEvent::fetchAll(c); });
  }
  int64_t observationCount() {
    return *pool->read([](DatabaseConnection& c) { return c.scalar<int64_t>("SELECT count(*) FROM ocr_observation"); });
  }
};

const std::string kSleep2s = "sleep 2000000000";
const std::string kSleep30s = "sleep 30000000000";

// ---- withPhaseTimeout ----

TEST(PhaseTimeoutTest, ReturnsTheResultOrTheOperationsOwnError) {
  EXPECT_EQ(withPhaseTimeout(5 * kSecond, "displayContexts", [] { return 42; }), 42);
  EXPECT_THROW(withPhaseTimeout(5 * kSecond, "probeGrab", []() -> int { throw std::logic_error("boom"); }),
               std::logic_error);
}

TEST(PhaseTimeoutTest, AnOverrunFailsWithThePhaseNameWithoutWaitingForTheOperation) {
  for (const int64_t budget : {int64_t{20'000'000}, int64_t{0}, int64_t{-5}}) {
    auto gate = std::make_shared<Gate>();
    try {
      withPhaseTimeout(budget, "coordinator.handle", [gate] {
        gate->pass();
        return 1;
      });
      FAIL() << "expected a time-out for budget " << budget;
    } catch (const CaptureTimedOut& timedOut) {
      EXPECT_EQ(timedOut.phase(), "coordinator.handle");
      EXPECT_STREQ(timedOut.what(), "CaptureTimedOut(phase: \"coordinator.handle\")");
    }
    gate->open();  // the abandoned worker ends on its own
  }
}

// ---- one cycle ----

TEST_F(CaptureEngineTest, AnUnchangedWindowIsProbedAtMostEveryFiveSecondsAndTheProbeFrameIsTheCapture) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto e = engine();

  const Outcome first = e->tick();
  ASSERT_TRUE(first.isCaptured());
  EXPECT_EQ(probe->requests().size(), 1u);
  EXPECT_EQ(observationCount(), 1) << "the capturing cycle ran its OCR job";
  EXPECT_EQ(queue->stats().pending, 0);

  // The next cycle looks once more whether the new window has finished drawing: it has.
  clock.advance(1 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), 2u);
  const auto recorded = events();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, "duplicate_frame");
  EXPECT_EQ(recorded[0].detail, "trigger=contentChanged");

  clock.advance(2 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), 2u) << "no grab within five seconds of the probe";

  clock.advance(2 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame)) << "same frame again";
  EXPECT_EQ(probe->requests().size(), 3u);

  clock.advance(5 * kSecond);
  probe->enqueue({PixelImage::filled(8, 8, 250, 250, 250)});
  EXPECT_TRUE(e->tick().isCaptured());
  EXPECT_EQ(probe->requests().size(), 4u);
  EXPECT_EQ(moments().size(), 2u);
  EXPECT_EQ(observationCount(), 2);
  EXPECT_EQ(context->accessibleTextCalls, 2) << "read only for the frames offered for capture";
  EXPECT_TRUE(buffer->count() == 0);
}

// A moment whose reading failed (its reader crashed, a stop cut it off) keeps its text to do:
// the screen then stands still and makes no new frame, yet its job is read again once its retry is
// due, and the text stored; cycles with nothing parked run no job.
TEST_F(CaptureEngineTest, AMomentWhoseReadingFailedIsReadAgainWhileTheScreenStandsStill) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto e = engine();
  ocr->failWith("the text reader ended by signal 11 (Segmentation fault)");
  ASSERT_TRUE(e->tick().isCaptured());
  EXPECT_EQ(observationCount(), 0);
  EXPECT_EQ(buffer->count(), 1u) << "the frame waits for the retry";
  ocr->failWith(std::nullopt);
  const int readsBefore = ocr->calls;
  clock.advance(kSecond / 2);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(ocr->calls, readsBefore) << "the retry is not due before its back-off";
  clock.advance(2 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(observationCount(), 1) << "read again with no new frame";
  EXPECT_EQ(buffer->count(), 0u);
  EXPECT_EQ(queue->stats().done, 1);
  clock.advance(2 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(ocr->calls, readsBefore + 1);
}

TEST_F(CaptureEngineTest, AProbeIsADuplicateUpToFifteenBitsAndTwentyFourColourSteps) {
  const struct {
    const char* name;
    FramePixels probeFrame;
    bool duplicate;
  } cases[] = {
      {"15 bits", speckled(15), true},
      {"16 bits", speckled(16), false},
      {"colour 24", {PixelImage::filled(32, 32, 8, 8, 8)}, true},
      {"colour 25", {PixelImage::filled(32, 32, 9, 8, 8)}, false},
  };
  auto e = engine();
  uint32_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context->setDisplays({display(++id, "org.example.Viewer", "image", true)});
    probe->enqueue(speckled(0));
    ASSERT_TRUE(e->tick().isCaptured());
    clock.advance(5 * kSecond);
    probe->enqueue(c.probeFrame);
    const Outcome next = e->tick();
    EXPECT_EQ(next == Outcome::skipped(SkipReason::duplicateFrame), c.duplicate);
    EXPECT_EQ(next.isCaptured(), !c.duplicate);
  }
}

// Regression: the signature alone took typing in a light window for an unchanged screen, so the
// typed words never became searchable.
TEST_F(CaptureEngineTest, AWordTypedInALightWindowIsCapturedButACursorBlinkIsADuplicate) {
  const std::vector<testing::InkBox> text = {{20, 20, 300, 12}, {20, 44, 260, 12}, {20, 68, 200, 12}};
  std::vector<testing::InkBox> typed = text;
  typed.push_back({20, 92, 72, 12});
  std::vector<testing::InkBox> blink = typed;
  blink.push_back({96, 90, 8, 16});
  const auto lightWindow = [](const std::vector<testing::InkBox>& boxes) {
    return FramePixels{testing::inkedPage(640, 360, boxes)};
  };
  context->setDisplays({display(1, "org.example.Terminal", "notes", true)});
  auto e = engine();
  probe->enqueue(lightWindow(text));
  ASSERT_TRUE(e->tick().isCaptured());

  clock.advance(5 * kSecond);
  probe->enqueue(lightWindow(typed));
  EXPECT_TRUE(e->tick().isCaptured()) << "a word typed on a new line";
  EXPECT_EQ(moments().size(), 2u);

  clock.advance(5 * kSecond);
  probe->enqueue(lightWindow(blink));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame)) << "the cursor shown after it";
  clock.advance(5 * kSecond);
  probe->enqueue(lightWindow(typed));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame)) << "and hidden again";
  EXPECT_EQ(moments().size(), 2u);
}

// A window caught while it draws (its first letter not yet there) is kept again once finished,
// though it differs by less than a typed word: it changed, then stood still for a cycle. A window
// that goes on changing as little (a blinking caret, a clock's seconds) is not kept again, and
// one that stands still is a duplicate as before.
TEST_F(CaptureEngineTest, AWindowCaughtWhileItDrawsIsKeptAgainOnceFinished) {
  const std::vector<testing::InkBox> rest = {{30, 20, 300, 12}, {20, 44, 260, 12}, {20, 68, 200, 12}};
  std::vector<testing::InkBox> finished = rest;
  // The first letter, drawn last: strokes that fill only part of their box, as a letter's do.
  finished.insert(finished.end(), {{20, 20, 2, 12}, {20, 30, 8, 2}, {26, 20, 2, 12}, {22, 24, 2, 2}});
  std::vector<testing::InkBox> caret = finished;
  caret.push_back({340, 20, 2, 12});
  std::vector<testing::InkBox> block = finished;  // a terminal's block cursor on the next line
  block.push_back({20, 92, 8, 14});
  const auto page = [](const std::vector<testing::InkBox>& boxes) { return FramePixels{testing::inkedPage(640, 360, boxes)}; };
  ASSERT_TRUE(PerceptualHash::compute(*page(finished).image)->isDuplicateOf(*PerceptualHash::compute(*page(rest).image),
                                                                          std::nullopt, 24))
      << "so small a change is a duplicate to the usual test";

  context->setDisplays({display(1, "org.example.Terminal", "shell", true)});
  auto e = engine();
  probe->enqueue(page(rest));
  ASSERT_TRUE(e->tick().isCaptured());
  clock.advance(2 * kSecond);
  probe->enqueue(page(finished));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame)) << "changed: does it stand still?";
  clock.advance(2 * kSecond);
  probe->enqueue(page(finished));
  EXPECT_TRUE(e->tick().isCaptured()) << "the finished window";
  EXPECT_EQ(probe->requests().size(), 3u);
  clock.advance(2 * kSecond);
  probe->enqueue(page(finished));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), 4u) << "the regular probe, five seconds after the first";
  EXPECT_EQ(moments().size(), 2u);
  // The video is told which frame was taken again while the window drew, so it keeps it too.
  const auto appends = retention->appends();
  ASSERT_EQ(appends.size(), 2u);
  EXPECT_FALSE(appends[0].frame.redrawn);
  EXPECT_TRUE(appends[1].frame.redrawn);

  // A window that draws in two steps (half the letter, then the rest) is kept once finished.
  {
    context->setDisplays({display(1, "org.example.Terminal", "make", true)});
    std::vector<testing::InkBox> half = rest;
    half.insert(half.end(), {{20, 20, 2, 12}, {20, 30, 8, 2}});  // the letter's first strokes
    const size_t before = moments().size();
    probe->enqueue(page(rest));
    ASSERT_TRUE(e->tick().isCaptured());
    for (const auto* step : {&half, &finished}) {
      clock.advance(2 * kSecond);
      probe->enqueue(page(*step));
      EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame)) << "still drawing";
    }
    clock.advance(2 * kSecond);
    probe->enqueue(page(finished));
    EXPECT_TRUE(e->tick().isCaptured()) << "the window finished in two steps";
    EXPECT_EQ(moments().size(), before + 2);
  }

  // A new window that shows under the name of the one before (a terminal's second window, or
  // on Wayland a window that gives no name at all) is changed content, and is watched the same
  // way.
  {
    context->setDisplays({display(1, "-", "-", true)});
    probe->enqueue(page({{30, 200, 300, 12}}));
    ASSERT_TRUE(e->tick().isCaptured());
    clock.advance(6 * kSecond);
    const size_t before = moments().size();
    probe->enqueue(page(rest));  // the new window, its first letter not yet drawn
    ASSERT_TRUE(e->tick().isCaptured());
    clock.advance(2 * kSecond);
    probe->enqueue(page(finished));
    EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
    clock.advance(2 * kSecond);
    probe->enqueue(page(finished));
    EXPECT_TRUE(e->tick().isCaptured()) << "the finished window";
    EXPECT_EQ(moments().size(), before + 2);
  }

  // A caret that blinks on every probe, in cycles a second or two apart: only its first frame.
  for (const int64_t step : {1, 2}) {
    SCOPED_TRACE(step);
    context->setDisplays({display(1, "org.example.Terminal", "editor " + std::to_string(step), true)});
    const size_t before = moments().size();
    for (int i = 0; i < 6; ++i) {
      const size_t probes = probe->requests().size();
      probe->enqueue(page(i % 2 == 0 ? finished : caret));
      e->tick();
      if (probe->requests().size() == probes) probe->grab(0);  // not probed: the frame goes unseen
      clock.advance(step * kSecond);
    }
    EXPECT_EQ(moments().size(), before + 1);
  }
  // The moments a new window makes that shows `shown`, one probe a cycle two seconds apart.
  const auto momentsOf = [&](const std::string& title, const std::vector<std::vector<testing::InkBox>>& shown) {
    context->setDisplays({display(1, "org.example.Terminal", title, true)});
    const size_t before = moments().size();
    for (const auto& boxes : shown) {
      const size_t probes = probe->requests().size();
      probe->enqueue(page(boxes));
      e->tick();
      if (probe->requests().size() == probes) probe->grab(0);
      clock.advance(2 * kSecond);
    }
    return moments().size() - before;
  };
  // A caret that blinks on, and is still on a cycle later, as a caret sampled every few seconds
  // often is: nothing was drawn, by its shape, so nothing is kept again.
  EXPECT_EQ(momentsOf("vim", {finished, block, block, block}), 1u) << "the window's first frame alone";
  EXPECT_EQ(momentsOf("vi", {block, finished, finished, finished}), 1u) << "the window's first frame alone";
  // A small mark that shows and goes again (a spinner's last turn): back as it was kept, and
  // still, the window is a repeat.
  std::vector<testing::InkBox> spinning = finished;
  spinning.insert(spinning.end(), {{500, 20, 2, 12}, {500, 30, 8, 2}});
  EXPECT_EQ(momentsOf("spinner", {finished, spinning, finished, finished}), 1u) << "the window's first frame alone";
  // A clock's seconds beside the text: a small drawing that never stands still.
  std::vector<std::vector<testing::InkBox>> ticking;
  for (int second = 0; second < 8; ++second) {
    ticking.push_back(finished);
    if (second % 2 == 0) ticking.back().insert(ticking.back().end(), {{500, 20, 2, 12}, {500, 30, 8, 2}});  // an L
    else ticking.back().insert(ticking.back().end(), {{500, 20, 8, 2}, {506, 20, 2, 12}});                // a 7
  }
  EXPECT_EQ(momentsOf("top", ticking), 1u) << "the window's first frame alone";

  // A window that stands still from the first is waited on for one cycle only.
  context->setDisplays({display(1, "org.example.Viewer", "photo", true)});
  probe->enqueue(page(rest));
  ASSERT_TRUE(e->tick().isCaptured());
  size_t requests = probe->requests().size();
  clock.advance(2 * kSecond);
  probe->enqueue(page(rest));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), ++requests);
  clock.advance(2 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), requests) << "no probe within five seconds once it stood still";

  // Nor is a window that is not read in the meantime.
  context->setDisplays({display(1, "org.example.Terminal", "shell", true)});
  probe->enqueue(page(rest));
  ASSERT_TRUE(e->tick().isCaptured());
  requests = probe->requests().size();
  clock.advance(1 * kSecond);
  idleSeconds = 120;
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::idle));
  idleSeconds = 0;
  clock.advance(1 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), requests) << "no probe within five seconds once the wait was dropped";

  // Nor is a display that went away meanwhile: back a cycle later, it is not looked at again.
  context->setDisplays({display(1, "org.example.Terminal", "shell 2", true)});
  probe->enqueue(page(rest));
  clock.advance(6 * kSecond);
  ASSERT_TRUE(e->tick().isCaptured());
  context->setDisplays({display(2, "org.example.Viewer", "photo", true)});
  probe->enqueue(page(rest));
  clock.advance(1 * kSecond);
  ASSERT_TRUE(e->tick().isCaptured());
  context->setDisplays({display(1, "org.example.Terminal", "shell 2", true)});
  requests = probe->requests().size();
  clock.advance(1 * kSecond);
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_EQ(probe->requests().size(), requests) << "the display's wait went with it";
}

TEST_F(CaptureEngineTest, AFailingProbeIsLoggedOnceAndWindowOnlyDedupTakesOver) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  probe->failWith = "display gone";
  auto e = engine();
  e->run(3);
  EXPECT_EQ(probe->requests().size(), 3u) << "a probe is tried every cycle";
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "capture: content probe grab failed (display gone) — window-only dedup until it recovers"});
  EXPECT_EQ(moments().size(), 1u) << "captured once by the coordinator's own grab, then duplicate";
  EXPECT_EQ(steps(), (std::vector<std::string>{"cycle", kSleep2s, "cycle", kSleep2s, "cycle"}))
      << "a failed probe is not a stall";
}

// Regression: a stop lets go of the screen while a cycle runs; that cycle's failing grabs were
// logged as a refused grant and a wedged coordinator at every clean stop.
TEST_F(CaptureEngineTest, GrabsCutShortByAStopsReleaseAreNeitherARefusalNorAHang) {
  for (const bool withProbe : {true, false}) {
    SCOPED_TRACE(withProbe ? "with a probe" : "the coordinator's grab alone");
    logLines.clear();
    timeline.clear();
    context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
    auto coordinatorGrabber = std::make_shared<testing::InMemoryFrameGrabber>();
    grabber = coordinatorGrabber;
    auto e = engine(false, withProbe);
    // The stop's release lands after the cycle read its displays, before any grab.
    context->onRead = [&] {
      e->releaseScreen();
      probe->failWith = "the screen source was let go";
      coordinatorGrabber->failWith = "the screen source was let go";
    };
    e->run(2);
    EXPECT_TRUE(logs().empty()) << logs().front();
    EXPECT_EQ(steps(), std::vector<std::string>{kSleep2s}) << "no cycle is counted stalled";
    probe->failWith.reset();
  }
}

// A stop lets go of the screen before it stops the loop: a cycle beginning between the two found
// the screen cast closed and logged that the screen was not shared yet, at a clean stop.
TEST_F(CaptureEngineTest, ACycleAfterAStopsReleaseSaysNothingOfAScreenThatWaits) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto s = services();
  std::atomic<bool> released{false};
  s.screenRecordingGranted = [&] { return !released.load(); };
  s.screenWaitWords = [] {
    return std::string("the desktop portal has not shared the screen yet; capture resumes once its screen cast opens");
  };
  s.releaseScreen = [&] { released = true; };
  CaptureEngine e(std::move(s), config);
  // The stop's release lands while the loop sleeps after its first cycle.
  onSleep = [&] { e.releaseScreen(); };
  e.run(2);
  EXPECT_EQ(steps(), (std::vector<std::string>{"cycle", kSleep2s, "cycle"}));
  EXPECT_TRUE(logs().empty()) << logs().front();
}

TEST_F(CaptureEngineTest, AGrabRefusedForTheAppsOwnWindowSkipsTheDisplayAsTheAppsOwnWithoutAnyFrame) {
  // The probe's grab, or the coordinator's own grab without a probe, finds that a window of the
  // app showed after the cycle's context was read.
  for (const bool withProbe : {true, false}) {
    SCOPED_TRACE(withProbe ? "the probe's grab" : "the coordinator's grab");
    context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
    const auto refusal = std::make_exception_ptr(OwnWindowsMayShow("a window of Orlume showed"));
    probe->failWithError = refusal;
    auto coordinatorGrabber = std::make_shared<testing::InMemoryFrameGrabber>();
    coordinatorGrabber->failWithError = refusal;
    grabber = coordinatorGrabber;
    auto e = engine(false, withProbe);
    EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::excluded));
    EXPECT_EQ(coordinatorGrabber->requests().size(), withProbe ? 0u : 1u) << "no second grab after a refused probe";
    EXPECT_TRUE(logs().empty()) << logs().front();
    EXPECT_FALSE(e->privacyLatch().isExcluded()) << "sound goes on";
  }
  EXPECT_TRUE(moments().empty());
}

TEST_F(CaptureEngineTest, LockedIdleOrExcludedDisplaysAreNeitherProbedNorReadButSkippedByThePolicy) {
  const struct {
    const char* name;
    bool locked;
    double idle;
    std::string app;
    SkipReason reason;
    bool holdsSoundBack;
    bool ownAppWindow = false;
  } cases[] = {
      {"locked", true, 0, "org.example.Editor", SkipReason::screenLocked, false},
      {"idle", false, 90, "org.example.Editor", SkipReason::idle, false},
      {"blocked", false, 0, "org.keepassxc.KeePassXC", SkipReason::excluded, true},
      // The app's own window is skipped whatever its identifier, and sound goes on.
      {"own window", false, 0, "org.example.Editor", SkipReason::excluded, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    locked = c.locked;
    idleSeconds = c.idle;
    DisplayContext shown = display(1, c.app, "vault", true);
    shown.context.ownAppWindow = c.ownAppWindow;
    context->setDisplays({shown});
    auto e = engine();
    EXPECT_EQ(e->tick(), Outcome::skipped(c.reason));
    EXPECT_EQ(e->privacyLatch().isExcluded(), c.holdsSoundBack);
  }
  EXPECT_TRUE(probe->requests().empty());
  EXPECT_EQ(context->accessibleTextCalls, 0);
  EXPECT_TRUE(moments().empty());
}

// What the engine reports of the screen it skips, cycle after cycle of one engine: a window of
// the app in front (also one refused at the grab), the user's idleness, a focused password field,
// a blocked application or a locked screen, each with the first cycle it held since; nothing for
// a capture or an unshared screen (said by what capture waits for), and nothing new while the
// reason stays.
TEST_F(CaptureEngineTest, EveryScreenSkipIsReportedWithItsStart) {
  std::vector<std::optional<ScreenSkip>> reported;
  CaptureEngine::Services s = services();
  s.screenSkipChanged = [&](const std::optional<ScreenSkip>& skip) { reported.push_back(skip); };
  CaptureEngine e(std::move(s), config);
  using Reason = ScreenSkip::Reason;
  const struct {
    const char* name;
    std::string app;
    bool ownAppWindow;
    double idle;
    bool locked;
    bool granted;
    bool grabRefused;
    bool passwordField;
    std::optional<Reason> now;  // the skip in force after the cycle
    bool reports;               // the cycle tells a change
  } cycles[] = {
      {"an editor is recorded", "org.example.Editor", false, 0, false, true, false, false, std::nullopt, false},
      {"the app's window in front", "orlume", true, 0, false, true, false, false, Reason::ownWindow, true},
      {"still in front: the start stays", "orlume", true, 0, false, true, false, false, Reason::ownWindow, false},
      {"idle past the threshold", "org.example.Editor", false, 90, false, true, false, false, Reason::userIdle, true},
      {"idle on: the start stays", "org.example.Editor", false, 400, false, true, false, false, Reason::userIdle, false},
      {"the app's window in front while idle", "orlume", true, 95, false, true, false, false, Reason::ownWindow, true},
      {"a blocked application", "org.keepassxc.KeePassXC", false, 0, false, true, false, false, Reason::appExcluded,
       true},
      {"a window of the app showed at the grab", "org.example.Editor", false, 0, false, true, true, false,
       Reason::ownWindow, true},
      {"a focused password field", "org.example.Editor", false, 0, false, true, false, true, Reason::passwordField,
       true},
      {"the field keeps the focus: the start stays", "org.example.Editor", false, 0, false, true, false, true,
       Reason::passwordField, false},
      {"a password field while idle", "org.example.Editor", false, 95, false, true, false, true, Reason::passwordField,
       false},
      {"locked", "org.example.Editor", false, 95, true, true, false, false, Reason::screenLocked, true},
      {"idle again", "org.example.Editor", false, 95, false, true, false, false, Reason::userIdle, true},
      {"the screen not shared", "org.example.Editor", false, 95, false, false, false, false, std::nullopt, true},
      {"recorded again", "org.example.Editor", false, 0, false, true, false, false, std::nullopt, false},
  };
  std::optional<ScreenSkip> inForce;
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.name);
    clock.advance(2 * kSecond);
    DisplayContext shown = display(1, c.app, c.name, true);
    shown.context.ownAppWindow = c.ownAppWindow;
    context->setDisplays({shown});
    idleSeconds = c.idle;
    locked = c.locked;
    granted = c.granted;
    secure->focused = c.passwordField;
    probe->failWithError = c.grabRefused ? std::make_exception_ptr(OwnWindowsMayShow("a window of Orlume showed"))
                                         : std::exception_ptr();
    const size_t before = reported.size();
    e.tick();
    if (c.reports) {
      inForce = c.now ? std::optional<ScreenSkip>(ScreenSkip{*c.now, clock.now()}) : std::nullopt;
      ASSERT_EQ(reported.size(), before + 1);
      EXPECT_EQ(reported.back(), inForce);
    } else {
      EXPECT_EQ(reported.size(), before);
    }
    EXPECT_EQ(inForce ? std::optional(inForce->reason) : std::nullopt, c.now);
  }
}

// A pause says why nothing is read; the skip from before it is withdrawn.
TEST_F(CaptureEngineTest, APauseWithdrawsTheScreenSkipInForce) {
  std::vector<std::optional<ScreenSkip>> reported;
  CaptureEngine::Services s = services();
  s.screenSkipChanged = [&](const std::optional<ScreenSkip>& skip) { reported.push_back(skip); };
  CaptureEngine e(std::move(s), config);
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  idleSeconds = 120;
  pauseScript = {false, true, false};
  e.run(2);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0], (ScreenSkip{ScreenSkip::Reason::userIdle, clock.now()}));
  EXPECT_EQ(reported[1], std::nullopt);
  EXPECT_EQ(reported[2], (ScreenSkip{ScreenSkip::Reason::userIdle, clock.now()}));
}

TEST_F(CaptureEngineTest, APasswordFieldSkipsOnlyTheForegroundDisplayAndSetsThePrivacyLatch) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", false),
                        display(2, "org.example.Browser", "Sign in", true)});
  secure->focused = true;
  auto e = engine();
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::passwordField));
  EXPECT_TRUE(e->privacyLatch().isExcluded());
  ASSERT_EQ(moments().size(), 1u);
  EXPECT_EQ(moments()[0].windowTitle, "notes.txt");

  // A blocked application elsewhere leaves the latch alone.
  secure->focused = false;
  context->setDisplays({display(1, "org.keepassxc.KeePassXC", "vault", false),
                        display(2, "org.example.Browser", "Sign in", true)});
  const Outcome outcome = e->tick();
  ASSERT_TRUE(outcome.isCaptured());
  EXPECT_EQ(moment(outcome.momentId())->windowTitle, "Sign in");
  EXPECT_FALSE(e->privacyLatch().isExcluded());
  const auto recorded = events();
  EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(),
                          [](const CaptureStateEvent& event) { return event.kind == "app_excluded"; }));
}

TEST_F(CaptureEngineTest, TheForegroundDisplayGivesTheOutcomeElseTheFirstDisplay) {
  auto e = engine();
  context->setDisplays({display(1, "org.example.A", "first", false), display(2, "org.example.B", "second", true)});
  EXPECT_EQ(moment(e->tick().momentId())->windowTitle, "second");
  context->setDisplays({display(3, "org.example.C", "third", false), display(4, "org.example.D", "fourth", false)});
  EXPECT_EQ(moment(e->tick().momentId())->windowTitle, "third");
}

TEST_F(CaptureEngineTest, WithoutDisplaysTheMainDisplayIsDecidedAsADuplicateAndTheLatchClears) {
  context->setDisplays({display(2, "org.example.Browser", "Sign in", true)});
  secure->focused = true;
  auto e = engine();
  e->tick();
  ASSERT_TRUE(e->privacyLatch().isExcluded());

  context->setDisplays({});
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::duplicateFrame));
  EXPECT_FALSE(e->privacyLatch().isExcluded());
  locked = true;
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::screenLocked));
  EXPECT_TRUE(probe->requests().empty());
  EXPECT_TRUE(moments().empty());
}

TEST_F(CaptureEngineTest, WithoutScreenRecordingEveryDisplayIsSkippedAndEachChangeIsLoggedOnce) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  granted = false;
  auto e = engine();
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::screenRecordingDenied));
  EXPECT_EQ(e->tick(), Outcome::skipped(SkipReason::screenRecordingDenied));
  EXPECT_TRUE(probe->requests().empty());
  EXPECT_TRUE(events().empty()) << "the coordinator was not asked";
  EXPECT_EQ(countLogs("capture: the screen is not recorded \u2014 the X display cannot be read by this session; "
                      "capture resumes by itself once it can"),
            1u);

  granted = true;
  EXPECT_TRUE(e->tick().isCaptured());
  e->tick();
  EXPECT_EQ(countLogs("capture: screen recording granted — screen capture resumed"), 1u);
}

// The line says why the screen is not recorded as it is once the grant check has answered: a
// share dialog that the check itself opened is a question waiting for its answer, not a refusal.
TEST_F(CaptureEngineTest, TheScreensWaitIsSaidAsTheGrantCheckLeftIt) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  granted = false;
  std::string words = "no answer asked yet";
  auto s = services(false, true);
  s.screenRecordingGranted = [&] {
    words = "the share dialog is open and waits for your answer";
    return false;
  };
  s.screenWaitWords = [&] { return words; };
  CaptureEngine e(std::move(s), config);
  EXPECT_EQ(e.tick(), Outcome::skipped(SkipReason::screenRecordingDenied));
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "capture: the screen is not recorded \u2014 the share dialog is open and waits for your answer"});
}

// A Wayland screen cast that waited (a refusal, a timeout) and opens in this cycle's grant check:
// until then only the unnamed main display is known. The frame it gives is the monitor's, and is
// filed under that monitor, never under no display.
TEST_F(CaptureEngineTest, AScreenOpenedByTheCyclesGrantCheckIsFiledUnderTheMonitorItShows) {
  const int64_t monitorRow = DisplayRegistry(pool).resolve(DisplayInfo("wayland:Meta-0", 7, std::nullopt, 1280, 720));
  DisplayContext unnamed;
  unnamed.cgDisplayID = ContextProvider::mainDisplayID;
  unnamed.isForeground = true;
  DisplayContext monitor = display(7, "org.example.Editor", "notes.txt", true);
  monitor.context.displayId = monitorRow;
  std::atomic<bool> open{false};
  auto s = services();
  s.screenRecordingGranted = [&] {
    open = true;
    return true;
  };
  context->onRead = [&] { context->setDisplays({open ? monitor : unnamed}); };
  CaptureEngine e(std::move(s), config);

  const Outcome first = e.tick();
  ASSERT_TRUE(first.isCaptured());
  EXPECT_EQ(moment(first.momentId())->displayId, monitorRow);
  EXPECT_EQ(probe->requests(), std::vector<uint32_t>{7});
  for (const auto& append : retention->appends()) EXPECT_EQ(append.displayId, monitorRow);
}

TEST_F(CaptureEngineTest, AHungCoordinatorSkipsItsDisplayAndSlowsTheLoopUntilItRecovers) {
  auto gated = std::make_shared<GatedGrabber>();
  gated->blockedDisplay = 2;
  grabber = gated;
  config.phaseTimeoutNanos = 1 * kSecond;
  context->setDisplays({display(1, "org.example.A", "first", true), display(2, "org.example.B", "second", false)});
  auto e = engine(false, /*withProbe=*/false);
  onSleep = [&] { gated->gate.open(); };  // the hung grab ends while the loop waits

  e->run(3);

  const auto lines = logs();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "⚠️ capture: 'coordinator.handle' wedged >1s on display 2 — skipping it this cycle (#100)");
  EXPECT_EQ(lines[1], "⚠️ capture: screen path degraded — polling every 30.0 seconds until it recovers (#100)");
  EXPECT_EQ(lines[2], "capture: screen path recovered — normal cadence resumed (#100)");
  EXPECT_EQ(steps(), (std::vector<std::string>{"cycle", kSleep30s, "cycle", kSleep2s, "cycle"}));
}

TEST_F(CaptureEngineTest, FailedDisplayReadsDegradeTheCadenceOnceAndRecoverOnce) {
  context->failuresLeft = 2;
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto e = engine();
  e->run(4);
  EXPECT_EQ(logs(), (std::vector<std::string>{
                        "⚠️ capture: 'displayContexts' wedged >5s — skipping cycle, backing off; audio unaffected (#100)",
                        "⚠️ capture: screen path degraded — polling every 30.0 seconds until it recovers (#100)",
                        "⚠️ capture: 'displayContexts' wedged >5s — skipping cycle, backing off; audio unaffected (#100)",
                        "capture: screen path recovered — normal cadence resumed (#100)",
                    }));
  EXPECT_EQ(steps(),
            (std::vector<std::string>{"cycle", kSleep30s, "cycle", kSleep30s, "cycle", kSleep2s, "cycle"}));
  EXPECT_EQ(moments().size(), 1u);
}

TEST_F(CaptureEngineTest, TheLatchIsSetBeforeTheOCRJobsSoAFailingDrainCannotHoldItBack) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", false),
                        display(2, "org.example.Browser", "Sign in", true)});
  secure->focused = true;
  pool->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TRIGGER no_claims BEFORE UPDATE ON job BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;");
  });
  auto e = engine();
  EXPECT_ANY_THROW(e->tick());
  EXPECT_TRUE(e->privacyLatch().isExcluded());
}

TEST_F(CaptureEngineTest, AFailedCycleIsLoggedAndStillCounts) {
  pool->write([](DatabaseConnection& c) {
    c.executeScript("CREATE TRIGGER no_claims BEFORE UPDATE ON job BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;");
  });
  int window = 0;
  context->setDisplays({display(1, "org.example.Editor", "page 0", true)});
  onSleep = [&] { context->setDisplays({display(1, "org.example.Editor", "page " + std::to_string(++window), true)}); };
  auto e = engine();
  e->run(2);
  EXPECT_EQ(countLogs("capture cycle error: "), 2u);
  EXPECT_NE(logs().at(0).find("disk on fire"), std::string::npos) << logs().at(0);
  EXPECT_EQ(steps(), (std::vector<std::string>{"cycle", kSleep2s, "cycle"}));
  EXPECT_EQ(retention->finalizes, 1) << "shutdown at the end";
}

// ---- the run loop ----

TEST_F(CaptureEngineTest, ALimitBelowTwoRunsExactlyOneCycleWithoutSleepingAndShutsDown) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  for (const int64_t limit : {1, 0, -3}) {
    SCOPED_TRACE(limit);
    {
      std::lock_guard lock(timelineMu);
      timeline.clear();
    }
    audio->clear();
    const int finalizesBefore = retention->finalizes;
    engine(/*withAudio=*/true)->run(limit);
    EXPECT_EQ(steps(), std::vector<std::string>{"cycle"});
    EXPECT_EQ(retention->finalizes, finalizesBefore + 1);
    ASSERT_FALSE(audio->setCalls().empty());
    EXPECT_FALSE(audio->setCalls().back()) << "audio switched off by shutdown";
    EXPECT_EQ(audio->offReasons(), std::vector<AudioOffReason>{AudioOffReason::stopping});
  }
}

TEST_F(CaptureEngineTest, PausingLogsAndFinalisesOncePerPauseAndResumingCapturesAtOnce) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  pauseScript = {true, true, false, true, false};
  auto e = engine();
  e->run(2);
  EXPECT_EQ(logs(), (std::vector<std::string>{"capture PAUSED (user request)", "capture RESUMED (user request)",
                                              "capture PAUSED (user request)", "capture RESUMED (user request)"}));
  EXPECT_EQ(steps(), (std::vector<std::string>{kSleep2s, kSleep2s, "cycle", kSleep2s, kSleep2s, "cycle"}));
  EXPECT_EQ(retention->finalizes, 3) << "two pauses and the shutdown";
}

TEST_F(CaptureEngineTest, StoppingTheLoopWakesItsSleepAndShutsDownOnce) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto s = services(/*withAudio=*/true);
  s.sleep = CaptureEngine::defaultSleep;
  config.pollInterval = 3600s;  // only a stop request can end this sleep
  config.audioSuperviseInterval = 3600s;
  CaptureEngine e(std::move(s), config);
  e.start();
  ASSERT_TRUE(waitFor([&] { return context->displayReads >= 1 && audio->ticks >= 1; }));
  ASSERT_TRUE(waitFor([&] { return observationCount() == 1; }));
  e.stop();
  EXPECT_EQ(context->displayReads, 1);
  EXPECT_EQ(retention->finalizes, 1);
  EXPECT_FALSE(audio->isCapturing());
}

// A reading that would not end by itself (a picture the recogniser reads for minutes) holds
// neither the loop's stop nor its frame: the stop ends the reading, and the frame's job is not done
// but stays to do, its frame parked for the next attempt.
TEST_F(CaptureEngineTest, AStopEndsAReadingInProgressAndLeavesItsJobToDo) {
  class EndlessReader final : public OCREngine {
   public:
    std::vector<OCRLine> recognizeText(const PixelImage& image) override {
      std::unique_lock lock(mu);
      reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return stopped; });
      throw RecognitionCutOff(RecognitionCutOff::Cause::stopped, image.width(), image.height(), 1s);
    }
    void stop() override {
      std::lock_guard lock(mu);
      stopped = true;
      changed.notify_all();
    }
    std::mutex mu;
    std::condition_variable changed;
    bool reading = false;  // guarded by mu
    bool stopped = false;  // guarded by mu
  };
  auto reader = std::make_shared<EndlessReader>();
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto s = services();
  auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  auto handler = std::make_shared<OCRJobHandler>(reader, buffer, pool, governor, 0.3f, retention, OCRJobHandler::Log{},
                                                 [this] { return instant(); });
  s.ocrWorker = std::make_shared<JobWorker>(queue, "ocr",
                                            std::map<std::string, std::shared_ptr<JobHandler>>{{"ocr", handler}});
  s.stopReading = [reader] { reader->stop(); };
  s.sleep = CaptureEngine::defaultSleep;
  config.pollInterval = 3600s;
  CaptureEngine e(std::move(s), config);
  e.start();
  {
    std::unique_lock lock(reader->mu);
    ASSERT_TRUE(reader->changed.wait_for(lock, 60s, [&] { return reader->reading; }));
  }
  auto stopping = std::async(std::launch::async, [&] { e.stop(); });
  ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready) << "the stop waited for the reading";
  EXPECT_EQ(observationCount(), 0);
  const std::vector<Moment> captured = moments();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(queue->stats().done, 0);
  EXPECT_EQ(queue->stats().pending, 1) << "the job stays to do";
  EXPECT_TRUE(buffer->take(captured[0].id).has_value()) << "its frame waits for the next attempt";
}

// Without a stop for its readings, the loop still stops and says nothing of them.
TEST_F(CaptureEngineTest, ALoopWithoutAStopForItsReadingsStillStops) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto s = services();
  ASSERT_FALSE(s.stopReading);
  s.sleep = CaptureEngine::defaultSleep;
  config.pollInterval = 3600s;
  CaptureEngine e(std::move(s), config);
  e.start();
  ASSERT_TRUE(waitFor([&] { return observationCount() == 1; }));
  e.stop();
  EXPECT_TRUE(logs().empty()) << logs().front();
}

// A quiet screen hands the chunk writer no frame, and a cycle may hang or the loop sleep long:
// chunks whose length ran out are still closed once a second, at the engine's own clock.
TEST_F(CaptureEngineTest, ChunksWhoseLengthRanOutCloseWhileNoCycleRuns) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  auto s = services();
  s.sleep = CaptureEngine::defaultSleep;
  config.pollInterval = 3600s;  // one cycle, then a sleep nothing but a stop ends
  config.retentionCloseInterval = 5ms;
  CaptureEngine e(std::move(s), config);
  e.start();
  ASSERT_TRUE(waitFor([&] { return retention->closeDues >= 1; }));
  EXPECT_EQ(retention->lastCloseDue, clock.now());
  clock.advance(301 * kSecond);
  ASSERT_TRUE(waitFor([&] { return retention->lastCloseDue == clock.now(); }));
  EXPECT_EQ(context->displayReads, 1) << "no cycle ran meanwhile";
  e.stop();
}

// ---- audio supervision and the stall watchdog ----

TEST_F(CaptureEngineTest, AudioFollowsPauseLockExclusionAndIdleSignal) {
  auto e = engine(/*withAudio=*/true);
  const auto step = [&] {
    audio->clear();
    e->superviseAudioOnce();
  };

  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{true});
  EXPECT_EQ(audio->ticks, 1);
  EXPECT_TRUE(audio->recentAudioWindows().empty());

  pauseScript = {true};
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{false});
  EXPECT_EQ(audio->offReasons(), std::vector<AudioOffReason>{AudioOffReason::userPaused});
  EXPECT_EQ(audio->ticks, 0) << "not ticked while paused";

  locked = true;
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{false});
  EXPECT_EQ(audio->offReasons(), std::vector<AudioOffReason>{AudioOffReason::screenLocked});
  EXPECT_EQ(audio->ticks, 1);
  EXPECT_EQ(audio->idlePauses, 0) << "a lock stops listening too";
  locked = false;

  // A password field in the foreground: off from the step after the cycle that saw it.
  context->setDisplays({display(2, "org.example.Browser", "Sign in", true)});
  secure->focused = true;
  e->tick();
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{false});
  EXPECT_EQ(audio->offReasons(), std::vector<AudioOffReason>{AudioOffReason::excluded});
  secure->focused = false;
  e->tick();
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{true});

  idleSeconds = 90;
  audio->recentAudio = true;
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{true});
  EXPECT_EQ(audio->recentAudioWindows(), std::vector<int64_t>{30 * kSecond});
  audio->recentAudio = false;
  step();
  EXPECT_EQ(audio->setCalls(), std::vector<bool>{false});
  EXPECT_EQ(audio->idlePauses, 1) << "off for idleness alone keeps the sources listening";
  EXPECT_TRUE(audio->offReasons().empty());
  EXPECT_EQ(audio->ticks, 1);
}

TEST_F(CaptureEngineTest, WithoutAnAudioEngineShutdownOnlyFinalisesVideo) {
  auto e = engine();
  e->superviseAudioOnce();
  e->shutdown();
  EXPECT_EQ(retention->finalizes, 1);
  EXPECT_TRUE(audio->setCalls().empty());
}

TEST_F(CaptureEngineTest, CrossChannelContractComesFromTheAudioEngineWithItsWindows) {
  EXPECT_FALSE(engine()->audioCrossChannelContract());  // no audio engine
  auto withAudio = engine(true);
  EXPECT_FALSE(withAudio->audioCrossChannelContract());  // the audio engine has not both channels
  audio->contract = LivenessContract{"audio.crossChannel", 180 * kSecond, {}};
  const auto contract = withAudio->audioCrossChannelContract();
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->name, "audio.crossChannel");
  EXPECT_EQ(audio->contractRequests().back(), std::make_pair(180 * kSecond, 20 * kSecond));
}

TEST_F(CaptureEngineTest, AHungCycleIsReportedOnceWhileAudioGoesOnAndTheNextHangAgain) {
  context->setDisplays({display(1, "org.example.Editor", "notes.txt", true)});
  context->blockReads = true;
  auto s = services(/*withAudio=*/true);
  s.sleep = [](std::chrono::nanoseconds, std::stop_token stop) { CaptureEngine::defaultSleep(1ms, stop); };
  config.phaseTimeoutNanos = 600 * kSecond;  // the cycle waits on its display read
  CaptureEngine e(std::move(s), config);
  const std::string stalled = "⚠️ capture: screen cycle STALLED 31s — video/OCR wedged; audio unaffected (#100)";
  e.start();

  ASSERT_TRUE(waitFor([&] { return context->gate.waiting() == 1; }));
  clock.advance(29 * kSecond);
  const int ticksBefore = audio->ticks;
  ASSERT_TRUE(waitFor([&] { return audio->ticks > ticksBefore + 5; }));
  EXPECT_EQ(countLogs("⚠️ capture: screen cycle STALLED"), 0u) << "29 s is not yet a stall";

  clock.advance(2 * kSecond);
  ASSERT_TRUE(waitFor([&] { return countLogs(stalled) == 1; }));
  const int ticksAfter = audio->ticks;
  ASSERT_TRUE(waitFor([&] { return audio->ticks > ticksAfter + 20; })) << "audio keeps being supervised";
  EXPECT_EQ(countLogs(stalled), 1u) << "one report per hung cycle";

  context->gate.letOneThrough();
  ASSERT_TRUE(waitFor([&] { return context->displayReads == 2 && context->gate.waiting() == 1; }));
  clock.advance(31 * kSecond);
  ASSERT_TRUE(waitFor([&] { return countLogs(stalled) == 2; }));

  context->gate.open();
  e.stop();
  EXPECT_FALSE(audio->isCapturing());
}

}  // namespace
}  // namespace orlume
