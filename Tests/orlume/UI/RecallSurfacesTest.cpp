// The recall surfaces' wiring without a window system: the timeline player and the one-segment
// player stop each other, the panel's keys act on the recall model, and a citation becomes a
// one-facet peek at its instant.
#include "orlume/UI/RecallSurfaces.hpp"

#include <gtest/gtest.h>

#include "Support/FakeClock.hpp"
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

}  // namespace
}  // namespace orlume::ui
