// The recall surfaces' wiring without a window system: the timeline player and the one-segment
// player stop each other, the panel's keys act on the recall model, and a citation becomes a
// one-facet peek at its instant.
#include "orlume/UI/RecallSurfaces.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "Support/FakeClock.hpp"
#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::ui {
namespace {

class SilentOutput final : public app::SoundOutput {
 public:
  std::unique_ptr<app::SoundPlayback> play(const std::filesystem::path&, double, Finished) override { return nullptr; }
};

class RecallSurfacesTest : public ::testing::Test {
 protected:
  RecallSurfacesTest() {
    testing::qtTestApplication();
    const auto noStore = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no store"); };
    single = std::make_shared<app::AudioPlayer>(app::AudioPlayer::Services{noStore, output, executor, [](std::string_view) {}});
    surfaces = std::make_unique<RecallSurfaces>(RecallSurfaces::Services{
        .openReader = []() -> std::shared_ptr<DatabaseReader> { throw std::runtime_error("no store"); },
        .makeRAG = [] { return nullptr; },
        .resolveEnv = noStore,
        .executor = executor,
        .output = output,
        .frames = nullptr,
        .audioPlayer = single,
        .boxes = nullptr,
        .loadEntities = nullptr,
        .log = nullptr,
        .setPanelHeight = nullptr,
        .dismissPanel = [this] { ++dismissals; },
        .showPanel = nullptr,
        .openBrowse = nullptr,
    });
  }

  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<SilentOutput> output = std::make_shared<SilentOutput>();
  std::shared_ptr<app::AudioPlayer> single;
  std::unique_ptr<RecallSurfaces> surfaces;
  int dismissals = 0;
};

TEST_F(RecallSurfacesTest, EachPlayerStopsTheOther) {
  const uint64_t singleBefore = single->generation();
  surfaces->timelineAudio().play(1'000);
  EXPECT_GT(single->generation(), singleBefore);  // a load of the other player would be dropped

  const uint64_t timelineBefore = surfaces->timelineAudio().generation();
  single->toggle("facet-A", 7, std::nullopt, 1'000);
  EXPECT_GT(surfaces->timelineAudio().generation(), timelineBefore);
  EXPECT_EQ(surfaces->timelineAudio().status(), app::TimelineAudioPlayer::Status::of(app::TimelineAudioPlayer::Status::Kind::idle));
  executor->drain();
}

TEST_F(RecallSurfacesTest, KeysActOnTheModelAndACitationPeeksAtItsInstant) {
  surfaces->toggleMode();
  EXPECT_EQ(surfaces->recallVM().mode(), app::RecallViewModel::Mode::ask);
  Citation citation;
  citation.source = Citation::Source::audio;
  citation.capturedWallclock = 42'000'000'000;
  citation.tzOffset = 3600;
  citation.audioSegmentId = 9;
  citation.momentId = 5;
  citation.snippet = "the «invoice» is due";
  surfaces->openCitation(citation);
  ASSERT_TRUE(surfaces->recallVM().peek().has_value());
  const app::MomentGroup& peek = *surfaces->recallVM().peek();
  EXPECT_EQ(peek.start, citation.capturedWallclock);
  EXPECT_EQ(peek.end, citation.capturedWallclock);
  EXPECT_EQ(peek.primaryFacet().kind, app::Facet::Kind::audio);
  EXPECT_EQ(peek.primaryFacet().audioSegmentId, 9);
  EXPECT_EQ(peek.primaryFacet().momentId, 5);
  EXPECT_EQ(app::plainText(peek.primaryFacet().snippet), "the invoice is due");
  surfaces->closePeek();
  EXPECT_FALSE(surfaces->recallVM().peek().has_value());
  surfaces->openSelected();  // nothing selected: nothing opens
  EXPECT_EQ(dismissals, 0);
}

TEST(DeepOpenMoment, ShowsTheInstantAtTheOffsetItsZoneHadThen) {
  testing::PinnedZone berlin("Europe/Berlin", "en_GB");
  const int64_t january = 1'705'316'400'000'000'000;  // 2024-01-15 11:00 UTC
  const int64_t july = 1'721'041'200'000'000'000;     // 2024-07-15 11:00 UTC
  struct Case {
    int64_t instant;
    TimeZone zone;
    int expectedOffset;
  };
  for (const Case& c : {Case{january, TimeZone::current(), 3600}, Case{july, TimeZone::current(), 7200},
                        Case{july, TimeZone::fixed(-18000), -18000}, Case{-1, TimeZone::fixed(19800), 19800}}) {
    const app::MomentGroup moment = deepOpenMoment(c.instant, 3, c.zone);
    EXPECT_EQ(moment.tzOffset, c.expectedOffset) << c.instant;
    EXPECT_EQ(moment.start, c.instant);
    EXPECT_EQ(moment.end, c.instant);
    EXPECT_EQ(moment.primaryFacet().kind, app::Facet::Kind::screen);
    EXPECT_EQ(moment.primaryFacet().tzOffset, c.expectedOffset);
    EXPECT_EQ(moment.primaryFacet().displayId, std::optional<int64_t>(3));
    EXPECT_EQ(moment.primaryFacet().frameLocator, FrameLocator(3, c.instant, 1).encoded());
  }
}

}  // namespace
}  // namespace orlume::ui
