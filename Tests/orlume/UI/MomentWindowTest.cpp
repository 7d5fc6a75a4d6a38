// The moment window drawn offscreen over scripted data: the frame fills the view with the
// term boxes over it, the control bar reflects the player and the window's own full-screen
// state, and closing tells the opener once.
#include "orlume/UI/MomentWindow.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "Support/FakeClock.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::ui {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kT = 1'772'452'800 * kSecond;

class ScriptedTimeline final : public app::MomentTimeline {
 public:
  void load(int64_t, std::optional<int64_t>, std::vector<Tick>, int64_t, std::function<void()> done) override { done(); }
  std::vector<DisplayOption> availableDisplays() const override { return {}; }
  std::vector<Span> audioSpans() const override { return {}; }
  std::vector<Utterance> utterances() const override { return {}; }
  int64_t windowStart() const override { return kT - 2700 * kSecond; }
  int64_t windowEnd() const override { return kT + 2700 * kSecond; }
  std::optional<std::string> readError() const override { return std::nullopt; }
  Availability availability(int64_t) const override { return Availability::notCaptured; }
};

class NoSound final : public app::SoundOutput {
 public:
  std::unique_ptr<app::SoundPlayback> play(const std::filesystem::path&, double, Finished) override { return nullptr; }
};

TEST(MomentWindowTest, TheFrameShowsItsTermBoxesAndClosingTellsTheOpenerOnce) {
  testing::qtTestApplication();
  auto executor = std::make_shared<testing::ManualExecutor>();
  testing::FakeClock clock;
  auto audio = std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
      .resolveEnv = []() -> app::AudioPlaybackEnv { throw std::runtime_error("no store"); },
      .output = std::make_shared<NoSound>(),
      .executor = executor,
      .log = nullptr,
      .now = clock.function(),
  });
  app::MomentFrames frames;
  frames.extract = [](std::optional<int64_t>, int64_t, std::function<void(app::FrameImage)> done) {
    done(PixelImage::filled(400, 200, 255, 255, 255));  // a white frame
  };
  // One box over the right half of the upper half.
  frames.boxes = [](app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
    done({NormalizedRect{0.5, 0.5, 0.5, 0.5}});
  };
  MomentWindowController controller(MomentWindowServices{std::make_shared<ScriptedTimeline>(), frames, audio, executor});
  app::Facet facet;
  facet.wallclock = kT;
  int dismissed = 0;
  controller.show(app::MomentGroup({facet}, kT, kT, 0, 0), false, {"invoice"}, [&] { ++dismissed; });
  testing::advanceSettling(*executor, 200);
  MomentWindow* window = controller.window();
  ASSERT_NE(window, nullptr);
  window->resize(1100, 740);
  auto& model = window->detail()->model();
  ASSERT_TRUE(model.frame());
  ASSERT_EQ(model.highlightBoxes().size(), 1u);
  EXPECT_EQ(window->findChild<QPushButton*>("fullScreenButton")->text(), "Full Screen");
  EXPECT_EQ(window->findChild<QPushButton*>("soundButton")->toolTip(),
            "No playable audio at this point (aged out or not recorded)");

  const QImage drawn = window->detail()->frameArea()->grab().toImage();
  // The frame is fitted at the centre: white outside the box, tinted amber inside it.
  const QRect area = drawn.rect();
  const QColor plain = drawn.pixelColor(area.center().x() - area.width() / 8, area.center().y() + area.height() / 8);
  const QColor boxed = drawn.pixelColor(area.center().x() + area.width() / 8, area.center().y() - area.height() / 8);
  EXPECT_GT(plain.blue(), 230);
  EXPECT_LT(boxed.blue(), 220);
  EXPECT_GT(boxed.red(), 230);

  window->close();
  window->close();
  EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace orlume::ui
