// Play buttons following the one player: each shows its own item's state, tooltip and reason,
// and a press toggles its own item.
#include "orlume/UI/AudioPlayback.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include "orlume/ManualExecutor.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

class SilentOutput final : public SoundOutput {
 public:
  struct Silent final : SoundPlayback {
    void pause() override {}
    void resume() override {}
  };
  std::unique_ptr<SoundPlayback> play(const std::filesystem::path&, double, Finished) override {
    return std::make_unique<Silent>();
  }
};

TEST(AudioPlayButtonTest, EachButtonShowsItsOwnItemsState) {
  testing::qtTestApplication();
  auto executor = std::make_shared<testing::ManualExecutor>();
  auto player = std::make_shared<AudioPlayer>(AudioPlayer::Services{
      .resolveEnv = [] { return AudioPlaybackEnv{}; },
      .output = std::make_shared<SilentOutput>(),
      .executor = executor,
      .log = [](std::string_view) {},
      .loadSegment = [](const AudioPlaybackEnv&, int64_t id) -> LoadedAudio {
        if (id == 2) throw PlaybackError("audio not retained");
        return LoadedAudio("copy", 5, 1, 0, [] {});
      }});
  AudioPlayButton first(player, "line-1", 1, 0, 0);
  AudioPlayButton second(player, "line-2", 2, 0, 0);
  EXPECT_EQ(first.button()->toolTip(), "Play this audio");
  EXPECT_TRUE(first.reason()->isHidden());

  first.button()->click();
  EXPECT_EQ(first.button()->text(), "\u2026");  // loading
  executor->drain();
  EXPECT_EQ(first.button()->toolTip(), "Pause");
  EXPECT_EQ(second.button()->toolTip(), "Play this audio");
  first.button()->click();
  EXPECT_EQ(first.button()->toolTip(), "Resume");

  second.button()->click();
  executor->drain();
  EXPECT_EQ(second.button()->toolTip(), "audio not retained");
  EXPECT_FALSE(second.reason()->isHidden());
  EXPECT_EQ(second.reason()->text(), "audio not retained");
  EXPECT_EQ(first.button()->toolTip(), "Play this audio");  // stopped when the other was pressed
  EXPECT_TRUE(first.reason()->isHidden());
}

}  // namespace
}  // namespace orlume::app
