// The moment window's playback and frame fetching with a fake timeline, fake frames and a fake
// sound player, on a manual clock: the initial load, debounced scrubs, skimming to the end of
// the window, sound that the playhead follows, and sound resuming 400 ms after a scrub rests.
#include "orlume/AppCore/MomentDetailModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/ExecutorSteps.hpp"

namespace orlume::app {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT = 1'772'452'800 * kSecond;
using Kind = TimelineAudioPlayer::Status::Kind;

class FakeTimeline final : public MomentTimeline {
 public:
  void load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan,
            std::function<void()> done) override {
    loads.push_back({center, displayId, ticks.size(), halfSpan});
    pending.push_back(std::move(done));
  }
  std::vector<DisplayOption> availableDisplays() const override { return displays; }
  std::vector<Span> audioSpans() const override { return spans; }
  std::vector<Utterance> utterances() const override { return lines; }
  int64_t windowStart() const override { return end - 5400 * kSecond; }
  int64_t windowEnd() const override { return end; }
  std::optional<std::string> readError() const override { return error; }
  Availability availability(int64_t) const override { return availableAs; }
  std::optional<int64_t> videoClosesBy(int64_t) const override { return closesBy; }

  void finishLoads() {
    auto calls = std::move(pending);
    for (auto& done : calls) done();
  }

  struct Load {
    int64_t center;
    std::optional<int64_t> displayId;
    size_t ticks;
    int64_t halfSpan;
  };
  std::vector<Load> loads;
  std::vector<std::function<void()>> pending;
  std::vector<DisplayOption> displays;
  std::vector<Span> spans;
  std::vector<Utterance> lines;
  int64_t end = kT + 2700 * kSecond;
  std::optional<std::string> error;
  Availability availableAs = Availability::notCaptured;
  std::optional<int64_t> closesBy;
};

struct Fetch {
  std::optional<int64_t> displayId;
  int64_t at;
};

class MomentDetailModelTest : public ::testing::Test {
 protected:
  MomentDetailModelTest() {
    timeline->spans = {{"a", kT, kT + 60 * kSecond}};
  }

  static Facet facet(Facet::Kind kind, int64_t at, std::optional<int64_t> display = std::nullopt) {
    Facet f;
    f.kind = kind;
    f.wallclock = at;
    f.displayId = display;
    return f;
  }

  std::unique_ptr<MomentDetailModel> make(std::vector<Facet> facets, std::vector<std::string> terms = {}) {
    MomentGroup moment;
    moment.id = "moment";
    moment.facets = std::move(facets);
    MomentFrames frames{
        .hasExtractor = {},  // frames can always be extracted
        .extract =
            [this](std::optional<int64_t> display, int64_t at, std::function<void(FrameImage)> done) {
              fetches.push_back({display, at});
              if (slowFrames) {
                extracting.push_back(std::move(done));
              } else {
                done(image);
              }
            },
        .boxes =
            [this](FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
              ++recognitions;
              done({NormalizedRect{0.1, 0.1, 0.2, 0.05}});
            },
        .openRecording = openRecording,  // none: the timeline's window tells an open recording
        .release = [this] { ++releases; },
    };
    MomentSound sound{
        .play = [this](int64_t from) { played.push_back(from); status = TimelineAudioPlayer::Status::of(Kind::loading); },
        .stop = [this] { ++stops; status = TimelineAudioPlayer::Status::of(Kind::idle); },
        .status = [this] { return status; },
    };
    return std::make_unique<MomentDetailModel>(std::move(moment), std::move(terms), timeline, frames, sound, executor);
  }

  // A model whose window is loaded, the playhead at kT + 10 s.
  std::unique_ptr<MomentDetailModel> loaded(std::vector<std::string> terms = {}) {
    auto model = make({facet(Facet::Kind::screen, kT + 10 * kSecond, 3)}, std::move(terms));
    model->initialLoad();
    timeline->finishLoads();
    executor->drain();
    fetches.clear();
    return model;
  }

  std::shared_ptr<FakeTimeline> timeline = std::make_shared<FakeTimeline>();
  std::function<void(std::optional<int64_t>, int64_t, std::function<void(std::optional<int64_t>)>)> openRecording;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  FrameImage image = PixelImage::filled(4, 4, 0, 0, 0);
  std::vector<Fetch> fetches;
  bool slowFrames = false;  // extractions wait in `extracting` until the test ends them
  std::vector<std::function<void(FrameImage)>> extracting;
  std::vector<int64_t> played;
  int stops = 0;
  int recognitions = 0;
  int releases = 0;
  TimelineAudioPlayer::Status status;
};

TEST_F(MomentDetailModelTest, TheLoadStartsAtThePrimaryHitAndFallsBackToTheFirstDisplay) {
  // Audio only: the best audio facet leads, with no display; the window has display 2 only.
  timeline->displays = {{2, 2, "Built-in", "1920×1080"}};
  auto model = make({facet(Facet::Kind::audio, kT + 5 * kSecond), facet(Facet::Kind::audio, kT)});
  model->initialLoad();
  EXPECT_EQ(model->playhead(), kT + 5 * kSecond);
  ASSERT_EQ(timeline->loads.size(), 1u);
  EXPECT_EQ(timeline->loads[0].ticks, 2u);
  EXPECT_EQ(timeline->loads[0].halfSpan, 2'700'000'000'000);
  EXPECT_FALSE(timeline->loads[0].displayId.has_value());
  EXPECT_TRUE(model->loadingFrame());
  timeline->finishLoads();
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].displayId, 2);
  EXPECT_EQ(fetches[0].at, kT + 5 * kSecond);
  EXPECT_FALSE(model->loadingFrame());

  // No display option at all keeps the facet's own display.
  timeline->displays.clear();
  auto kept = make({facet(Facet::Kind::screen, kT, 7)});
  kept->initialLoad();
  timeline->finishLoads();
  EXPECT_EQ(fetches.back().displayId, 7);
}

TEST_F(MomentDetailModelTest, ASwitchedMomentDropsTheEarlierMomentsLateLoad) {
  auto first = make({facet(Facet::Kind::screen, kT)});
  first->initialLoad();
  auto pendingFirst = std::move(timeline->pending);
  timeline->pending.clear();
  first->disappear();  // the window swapped in the next moment
  auto second = make({facet(Facet::Kind::screen, kT + 100 * kSecond)});
  second->initialLoad();
  timeline->finishLoads();
  for (auto& done : pendingFirst) done();  // the first moment's window arrives late
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].at, kT + 100 * kSecond);
}

TEST_F(MomentDetailModelTest, DebouncedScrubsFetchOnlyTheLastAndHighlightsFollowTheFrame) {
  auto model = loaded({"invoice"});
  testing::advanceSettling(*executor, 120);
  EXPECT_EQ(recognitions, 1);
  EXPECT_EQ(model->highlightBoxes().size(), 1u);

  model->scrub(kT + 20 * kSecond, true);
  EXPECT_TRUE(model->highlightBoxes().empty());  // cleared at once
  testing::advanceSettling(*executor, 10);
  model->scrub(kT + 21 * kSecond, true);
  EXPECT_EQ(model->playhead(), kT + 21 * kSecond);
  testing::advanceSettling(*executor, 69);
  EXPECT_TRUE(fetches.empty());
  testing::advanceSettling(*executor, 1);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].at, kT + 21 * kSecond);
  testing::advanceSettling(*executor, 120);
  EXPECT_EQ(recognitions, 2);
}

TEST_F(MomentDetailModelTest, SkimmingStepsASecondPerPauseAndStopsAtTheWindowEnd) {
  auto model = loaded();
  model->toggleSound();  // sound off: play skims even where there is audio
  EXPECT_EQ(model->playTooltip(), "Skim the screen (no audio here)");
  model->togglePlay();
  EXPECT_TRUE(model->isPlaying());
  EXPECT_FALSE(model->soundSession());
  EXPECT_EQ(model->playhead(), kT + 11 * kSecond);
  testing::advanceSettling(*executor, 400);
  EXPECT_EQ(model->playhead(), kT + 13 * kSecond);
  EXPECT_EQ(fetches.size(), 3u);
  EXPECT_TRUE(played.empty());

  // From exactly one second before the end: one last step onto it, then stopped.
  model->stopPlay();
  timeline->end = model->playhead() + kSecond;
  model->startPlay();
  EXPECT_EQ(model->playhead(), timeline->end);
  testing::advanceSettling(*executor, 200);
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(model->playhead(), timeline->end);
  // From less than a second before it: stops at once without moving.
  timeline->end = model->playhead() + kSecond - 1;
  model->startPlay();
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(model->playhead(), timeline->end - kSecond + 1);
}

TEST_F(MomentDetailModelTest, PlayUsesSoundWithinTheThirtySecondLead) {
  struct Case {
    int64_t playhead;
    bool sound;
  };
  for (const Case& c : {Case{kT + 10 * kSecond, true}, Case{kT - 30 * kSecond, true}, Case{kT - 31 * kSecond, false}}) {
    auto model = loaded();
    model->scrub(c.playhead, false);
    played.clear();
    EXPECT_EQ(model->soundButton().symbol, c.sound ? "speaker.wave.2.fill" : "speaker.slash");
    model->togglePlay();
    EXPECT_EQ(model->soundSession(), c.sound) << (c.playhead - kT) / kSecond;
    EXPECT_EQ(played.size(), c.sound ? 1u : 0u);
    model->stopPlay();
  }
}

TEST_F(MomentDetailModelTest, ThePlayheadFollowsTheSoundClockAndTheStopRuleEndsSound) {
  auto model = loaded();
  model->togglePlay();
  ASSERT_TRUE(model->soundSession());
  EXPECT_TRUE(model->showsSoundSpinner());
  model->playerClockChanged(kT + 11 * kSecond);  // still loading: nothing moves
  EXPECT_EQ(model->playhead(), kT + 10 * kSecond);

  status = TimelineAudioPlayer::Status::of(Kind::playing);
  model->playerStatusChanged();
  model->playerClockChanged(kT + 10 * kSecond + 999'999'999);
  EXPECT_EQ(model->playhead(), kT + 10 * kSecond + 999'999'999);
  EXPECT_TRUE(fetches.empty());
  model->playerClockChanged(kT + 11 * kSecond);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].at, kT + 11 * kSecond);

  status = TimelineAudioPlayer::Status::unavailable("no audio here");
  model->playerStatusChanged();
  EXPECT_FALSE(model->isPlaying());
  EXPECT_FALSE(model->soundSession());
  EXPECT_EQ(model->soundError(), "no audio here");
  EXPECT_EQ(model->playhead(), kT + 11 * kSecond);  // where the sound stopped
}

// Screens are seconds apart while the frame follows the clock every second: the frame already on
// screen coming back is not redrawn, and no frame is searched for highlights until playback stops.
TEST_F(MomentDetailModelTest, TheFrameOnScreenComingBackChangesNothing) {
  auto model = loaded({"term"});
  executor->advanceMs(10'000);
  const int recognized = recognitions;
  model->togglePlay();
  status = TimelineAudioPlayer::Status::of(Kind::playing);
  model->playerStatusChanged();
  int changes = 0;
  const auto token = model->observers().add([&] { ++changes; });
  model->playerClockChanged(kT + 11 * kSecond);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(changes, 1);  // the playhead only
  EXPECT_EQ(model->frame(), image);

  // Another picture is shown.
  image = PixelImage::filled(4, 4, 9, 9, 9);
  model->playerClockChanged(kT + 12 * kSecond);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(model->frame(), image);
  model->observers().remove(token);
  executor->advanceMs(10'000);
  // While sound plays no frame is searched for boxes: each would be gone a second later.
  EXPECT_EQ(recognitions, recognized);
  EXPECT_TRUE(model->highlightBoxes().empty());
  // Stopping brings the boxes back on the frame where playback stopped.
  model->togglePlay();
  executor->advanceMs(10'000);
  EXPECT_EQ(recognitions, recognized + 1);
  EXPECT_EQ(model->highlightBoxes().size(), 1u);

  EXPECT_EQ(releases, 0);
  model.reset();
  EXPECT_EQ(releases, 1);  // the window closing lets the kept chunk go
}

// While sound plays, the frame follows the clock one extraction at a time: a slow decode makes
// the picture lag, never a queue of extractions.
TEST_F(MomentDetailModelTest, TheFollowingFrameWaitsForTheExtractionStillRunning) {
  auto model = loaded();
  model->togglePlay();
  status = TimelineAudioPlayer::Status::of(Kind::playing);
  model->playerStatusChanged();
  slowFrames = true;
  model->playerClockChanged(kT + 11 * kSecond);
  ASSERT_EQ(fetches.size(), 1u);
  for (int64_t s = 12; s <= 15; ++s) model->playerClockChanged(kT + s * kSecond);
  EXPECT_EQ(fetches.size(), 1u) << "no second extraction while the first runs";
  EXPECT_EQ(model->playhead(), kT + 15 * kSecond);

  extracting.front()(image);
  extracting.clear();
  model->playerClockChanged(kT + 15 * kSecond + 200'000'000);
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[1].at, kT + 15 * kSecond + 200'000'000);
}

TEST_F(MomentDetailModelTest, SoundResumesFourHundredMillisecondsAfterTheScrubRests) {
  auto model = loaded();
  model->togglePlay();
  status = TimelineAudioPlayer::Status::of(Kind::playing);
  played.clear();

  model->handleScrub(kT + 20 * kSecond);
  EXPECT_FALSE(model->isPlaying());
  EXPECT_TRUE(model->pendingSoundResume());
  testing::advanceSettling(*executor, 300);
  model->handleScrub(kT + 25 * kSecond);  // a further drag postpones the resumption
  testing::advanceSettling(*executor, 399);
  EXPECT_TRUE(played.empty());
  testing::advanceSettling(*executor, 1);
  ASSERT_EQ(played, std::vector<int64_t>{kT + 25 * kSecond});
  EXPECT_TRUE(model->soundSession());

  // Coming to rest where there is no audio: stopped, without a message.
  model->handleScrub(kT + 200 * kSecond);
  testing::advanceSettling(*executor, 400);
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(played.size(), 1u);

  // A scrub while skimming stops it for good.
  model->toggleSound();
  model->togglePlay();
  model->handleScrub(kT + 30 * kSecond);
  testing::advanceSettling(*executor, 1000);
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(played.size(), 1u);
}

TEST_F(MomentDetailModelTest, TheCurrentLineHoldsFifteenSecondsOrUntilTheNextStarts) {
  timeline->lines = {{1, kT + 10 * kSecond, "first", true, std::nullopt, "You"},
                     {2, kT + 20 * kSecond, "same time, earlier", false, std::nullopt, "Them"},
                     {3, kT + 20 * kSecond, "same time, later", false, std::nullopt, "Them"}};
  auto model = loaded();
  struct Case {
    int64_t playhead;
    std::optional<int64_t> line;
  };
  for (const Case& c : {Case{kT + 9 * kSecond, std::nullopt}, Case{kT + 10 * kSecond, 1}, Case{kT + 19 * kSecond, 1},
                        Case{kT + 20 * kSecond, 3}, Case{kT + 35 * kSecond, 3}, Case{kT + 35 * kSecond + 1, std::nullopt}}) {
    model->scrub(c.playhead, false);
    const auto current = model->currentUtterance();
    EXPECT_EQ(current ? std::optional<int64_t>(current->id) : std::nullopt, c.line) << (c.playhead - kT);
  }

  // A line clicked during sound playback restarts sound there; while stopped it only moves.
  model->togglePlay();
  played.clear();
  model->openUtterance(timeline->lines[0]);
  EXPECT_EQ(played, std::vector<int64_t>{kT + 10 * kSecond});
  model->stopPlay();
  model->openUtterance(timeline->lines[1]);
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(model->playhead(), kT + 20 * kSecond);
}

TEST_F(MomentDetailModelTest, TheFullScreenLabelFollowsOnlyThisWindowAndTheFrameMessageItsCause) {
  auto model = loaded();
  EXPECT_EQ(model->fullScreenLabel(), "Full Screen");
  model->setFullScreen(true);
  EXPECT_EQ(model->fullScreenLabel(), "Exit Full Screen");
  EXPECT_EQ(model->frameMessage(), "No capture here \u2014 a gap, not a recording.");
  timeline->error = "Couldn't read the timeline \u2014 disk I/O error";
  EXPECT_EQ(model->frameMessage(), *timeline->error);
}

// A frame of the video that cannot be decoded says so once its fetch is over, instead of
// loading for ever; a scrub waiting to rest is loading again.
TEST_F(MomentDetailModelTest, AFrameThatCannotBeDecodedSaysSoOnceItsFetchEnds) {
  timeline->availableAs = MomentTimeline::Availability::videoFrame;
  image = nullptr;
  auto model = loaded();
  EXPECT_FALSE(model->loadingFrame());
  EXPECT_EQ(model->frameMessage(), "This frame could not be read back from its video.");

  model->scrub(kT + 20 * kSecond, true);
  EXPECT_TRUE(model->loadingFrame());
  EXPECT_EQ(model->frameMessage(), "Loading\u2026");
  testing::advanceSettling(*executor, 70);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_FALSE(model->loadingFrame());
  EXPECT_EQ(model->frameMessage(), "This frame could not be read back from its video.");

  // A frame whose video is still being written is not called unreadable.
  timeline->closesBy = timeline->end + 300 * kSecond;
  EXPECT_EQ(model->frameMessage(), BrowseTexts::openVideoMessage(*timeline->closesBy, timeline->until()));
  EXPECT_NE(model->frameMessage().find("still being written"), std::string::npos) << model->frameMessage();
}

// A frame whose recording is still being written is asked for again until it comes, so it shows
// once the recording closes, as the window said; a playhead moved elsewhere ends the asking.
TEST_F(MomentDetailModelTest, AFrameOfARecordingStillBeingWrittenShowsOnceItCloses) {
  timeline->availableAs = MomentTimeline::Availability::videoFrame;
  timeline->closesBy = timeline->end + 300 * kSecond;
  image = nullptr;
  auto model = loaded();
  EXPECT_NE(model->frameMessage().find("still being written"), std::string::npos) << model->frameMessage();

  testing::advanceSettling(*executor, MomentDetailModel::openVideoRecheck.count());
  ASSERT_EQ(fetches.size(), 1u) << "asked again while it is written";
  EXPECT_EQ(fetches.back().at, kT + 10 * kSecond);

  image = PixelImage::filled(4, 4, 9, 9, 9);
  testing::advanceSettling(*executor, MomentDetailModel::openVideoRecheck.count());
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(model->frame(), image);
  testing::advanceSettling(*executor, 3 * MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(fetches.size(), 2u) << "a frame shown is not asked for again";

  image = nullptr;
  model->scrub(kT + 20 * kSecond, false);
  model->scrub(kT + 30 * kSecond, false);
  testing::advanceSettling(*executor, 2 * MomentDetailModel::openVideoRecheck.count());
  const auto at = [&](int64_t t) { return std::count_if(fetches.begin(), fetches.end(), [t](const Fetch& f) { return f.at == t; }); };
  EXPECT_EQ(at(kT + 20 * kSecond), 1) << "the instant left is not asked for again";
  EXPECT_EQ(at(kT + 30 * kSecond), 3) << "the playhead's own, asked again while it is written";
}

// The window read when it opened may show a recording open that has closed since, or say
// nothing of one: whether it is still written is asked at every fetch, that answer is what the
// window says, and a close seen so reads the window again.
TEST_F(MomentDetailModelTest, WhetherTheRecordingIsStillWrittenIsAskedAtEveryFetchNotTakenFromTheOpening) {
  timeline->availableAs = MomentTimeline::Availability::videoFrame;
  timeline->closesBy = timeline->end + 300 * kSecond;  // as read when the window opened
  image = nullptr;
  std::optional<int64_t> openSince = kT;
  int asked = 0;
  openRecording = [&](std::optional<int64_t>, int64_t, std::function<void(std::optional<int64_t>)> done) {
    ++asked;
    done(openSince);
  };
  auto model = loaded();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(model->frameMessage(),
            BrowseTexts::openVideoMessage(HEVCChunkWriter::latestCloseNanos(kT), timeline->until()))
      << "the answer's close, not the window's";
  const size_t loads = timeline->loads.size();

  openSince.reset();  // closed, and still no frame at the instant
  testing::advanceSettling(*executor, MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(model->frameMessage().find("still being written"), std::string::npos) << model->frameMessage();
  ASSERT_EQ(timeline->loads.size(), loads + 1) << "the window is read again";
  EXPECT_EQ(timeline->loads.back().center, kT + 10 * kSecond);
  testing::advanceSettling(*executor, 3 * MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(asked, 2) << "a closed recording is not asked for again";
}

// A frame waited for while its recording was written arrives once the recording closed: the
// window is read again then too, so that it and the message under a missing frame say what was
// recorded, not what was being written.
TEST_F(MomentDetailModelTest, AFrameThatArrivesOnceItsRecordingClosedReadsTheWindowAgain) {
  timeline->availableAs = MomentTimeline::Availability::videoFrame;
  timeline->closesBy = timeline->end + 300 * kSecond;
  image = nullptr;
  openRecording = [&](std::optional<int64_t>, int64_t, std::function<void(std::optional<int64_t>)> done) { done(kT); };
  auto model = loaded();
  ASSERT_EQ(model->frameMessage(), BrowseTexts::openVideoMessage(HEVCChunkWriter::latestCloseNanos(kT), timeline->until()));
  const size_t loads = timeline->loads.size();

  image = PixelImage::filled(4, 4, 9, 9, 9);  // written now, its recording closed
  testing::advanceSettling(*executor, MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(model->frame(), image);
  ASSERT_EQ(timeline->loads.size(), loads + 1) << "the window is read again";
  EXPECT_EQ(timeline->loads.back().center, kT + 10 * kSecond);
  timeline->finishLoads();
  testing::advanceSettling(*executor, 3 * MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(timeline->loads.size(), loads + 1) << "read once";
}

}  // namespace
}  // namespace orlume::app
