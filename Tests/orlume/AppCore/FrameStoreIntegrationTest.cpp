// Frames read back from real sealed video chunks through the frame store, the thumbnail and the
// hover card: the frame at an instant, none in a gap or for a chunk that retention removed, the
// cache serving the second look-up, and no decrypted copy left behind.
#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/AppCore/FrameThumbnailModel.hpp"
#include "orlume/AppCore/HoverPreviewModel.hpp"
#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/ManualExecutor.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'772'452'800'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

class FrameStoreIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path database = dir / OrlumeStore::databaseFilename;
    auto writer = OrlumeStore::openWriter(database, std::nullopt);
    fs::create_directories(dir / "runtime");
    std::array<uint8_t, 32> keyBytes{};
    keyBytes.fill(7);
    vault = std::make_shared<MediaVault>(SymmetricKey(keyBytes), dir / "runtime");
    // Display 1: frames of seeds 11, 12, 13 two seconds apart; a later chunk, removed by retention.
    write(writer, kStart, {11, 12, 13});
    write(writer, kStart + 100 * kSecond, {21});
    writer->write([](DatabaseConnection& db) {
      db.execute("UPDATE video_chunk SET deleted_at = 1, tombstone_reason = 'retention' WHERE captured_wallclock = ?",
                 kStart + 100 * kSecond);
    });
    writer.reset();
    frames = std::make_shared<FrameStore>(
        std::make_shared<AVFrameExtractor>(dir.path(), OrlumeStore::openReader(database, std::nullopt), vault), executor);
  }
  void write(const std::shared_ptr<DatabasePool>& pool, int64_t start, std::vector<uint32_t> seeds) {
    HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
    for (size_t i = 0; i < seeds.size(); ++i) {
      const int64_t t = start + static_cast<int64_t>(i) * 2 * kSecond;
      writer.append({testing::syntheticScreen(160, 100, seeds[i])}, 1, {t, t - kStart + kSecond, 0, 1});
    }
    writer.finalize();
  }
  static bool shows(const std::shared_ptr<const PixelImage>& image, uint32_t seed) {
    return image && testing::psnr(*image, *testing::syntheticScreen(160, 100, seed)) >= 30;
  }
  bool noCopiesLeft() const {
    for (const auto& entry : fs::directory_iterator(dir / "runtime")) {
      if (entry.path().filename().string().starts_with(MediaVault::temporaryPrefix)) return false;
    }
    return true;
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<MediaVault> vault;
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  std::shared_ptr<FrameStore> frames;
};

TEST_F(FrameStoreIntegrationTest, ThumbnailsShowTheSealedFrameOfTheirInstantAndNothingInAGapOrAgedOut) {
  FrameThumbnailModel thumbnail(frames);
  const std::pair<int64_t, std::optional<uint32_t>> cases[] = {
      {kStart + 2 * kSecond, 12u},
      {kStart + 4 * kSecond, 13u},
      {kStart + 3 * kSecond, 12u},            // the latest frame at or before the instant
      {kStart + 50 * kSecond, std::nullopt},  // a gap between chunks
      {kStart + 100 * kSecond, std::nullopt}, // removed by retention
  };
  for (const auto& [t, seed] : cases) {
    SCOPED_TRACE((t - kStart) / kSecond);
    thumbnail.setLocator(FrameLocator(1, t).encoded());
    executor->drain();
    if (seed) {
      EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::loaded);
      EXPECT_TRUE(shows(thumbnail.image(), *seed));
    } else {
      EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
    }
  }
  EXPECT_EQ(frames->cachedCount(), 3u);
  EXPECT_TRUE(noCopiesLeft());
}

// The peek names a frame whose recording is still being written as the moment window does, not as
// one lost to a gap or cleaned up; a gap is still called one.
TEST_F(FrameStoreIntegrationTest, APeekAtAFrameStillBeingWrittenSaysWhenItShows) {
  const int64_t openStart = kStart + 200 * kSecond;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                         HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
  for (int64_t i = 0; i < 3; ++i) {
    const int64_t t = openStart + i * 2 * kSecond;
    writer.append({testing::syntheticScreen(160, 100, static_cast<uint32_t>(31 + i))}, 1,
                  {t, t - kStart + kSecond, 0, 1});
  }
  const int64_t readAt = openStart + 30 * kSecond;
  FrameThumbnailModel thumbnail(frames, [readAt] { return readAt; });

  thumbnail.setLocator(FrameLocator(1, openStart + 20 * kSecond).encoded());
  executor->drain();
  EXPECT_EQ(thumbnail.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_EQ(thumbnail.unavailableText(),
            BrowseTexts::openVideoMessage(HEVCChunkWriter::latestCloseNanos(openStart), readAt));
  EXPECT_NE(thumbnail.unavailableText().find("still being written"), std::string::npos) << thumbnail.unavailableText();

  thumbnail.setLocator(FrameLocator(1, kStart + 50 * kSecond).encoded());
  executor->drain();
  EXPECT_EQ(thumbnail.unavailableText(), "no frame retained for this moment (gap or cleaned up)");
  writer.finalize();
}

// A moment window as the app opens one: over the timeline model and an extractor that keeps the
// chunk it plays open, on the display-1 screen moment at `at`, its window read at `readAt`.
struct OpenedMomentWindow {
  // `storedAt`: when the screen's text was stored, as a search hit gives the facet (its frame's
  // locator beside it); none: a facet at the frame's own instant, with no locator.
  OpenedMomentWindow(const fs::path& folder, std::shared_ptr<MediaVault> vault,
                     std::shared_ptr<testing::ManualExecutor> executor, int64_t at, int64_t readAt,
                     std::optional<int64_t> storedAt = std::nullopt) {
    const fs::path database = folder / OrlumeStore::databaseFilename;
    playing = std::make_shared<FrameStore>(
        std::make_shared<AVFrameExtractor>(folder, OrlumeStore::openReader(database, std::nullopt), vault,
                                           AVFrameExtractor::Options{.keepChunkOpen = true}),
        executor);
    auto timeline = std::make_shared<TimelineModel>(
        [database]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(database, std::nullopt); },
        executor, [](std::string_view) {}, [readAt] { return readAt; });
    MomentGroup moment;
    moment.id = "moment";
    Facet screen;
    screen.kind = Facet::Kind::screen;
    screen.wallclock = storedAt.value_or(at);
    screen.displayId = 1;
    if (storedAt) screen.frameLocator = FrameLocator(1, at).encoded();
    moment.facets = {screen};
    auto store = playing;
    MomentFrames frames{
        .hasExtractor = [store] { return store->hasExtractor(); },
        .extract =
            [this, store](std::optional<int64_t> display, int64_t t, std::function<void(FrameImage)> done) {
              ++extracts;
              store->extract(FrameLocator(display, t, 1), done);
            },
        .boxes = [](FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
          done({});
        },
        .openRecording =
            [store](std::optional<int64_t> display, int64_t t, std::function<void(std::optional<int64_t>)> done) {
              store->openRecording(FrameLocator(display, t, 1).encoded(), std::move(done));
            },
        .release = [store] { store->release(); },
    };
    MomentSound sound{.play = [](int64_t) {},
                      .stop = [] {},
                      .status = [] { return TimelineAudioPlayer::Status::of(TimelineAudioPlayer::Status::Kind::idle); }};
    model = std::make_unique<MomentDetailModel>(moment, std::vector<std::string>{}, std::make_shared<TimelineWindow>(timeline),
                                                frames, sound, executor);
    model->initialLoad();
  }

  int extracts = 0;
  std::shared_ptr<FrameStore> playing;
  std::unique_ptr<MomentDetailModel> model;
};

// A moment window and a peek opened on a frame whose recording is still being written say when
// it shows; once the recording goes on past the instant and closes, the next look shows the
// frame, whatever the window read when it opened.
TEST_F(FrameStoreIntegrationTest, AMomentWindowAndAPeekOpenedOnARecordingStillBeingWrittenShowItsFrameOnceItCloses) {
  const int64_t openStart = kStart + 200 * kSecond;
  const int64_t at = openStart + 20 * kSecond;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                         HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
  const auto append = [&](int64_t i) {
    const int64_t t = openStart + i * 2 * kSecond;
    writer.append({testing::syntheticScreen(160, 100, static_cast<uint32_t>(31 + i))}, 1, {t, t - kStart + kSecond, 0, 1});
  };
  for (int64_t i = 0; i < 3; ++i) append(i);
  const int64_t readAt = openStart + 30 * kSecond;

  OpenedMomentWindow window(dir.path(), vault, executor, at, readAt);
  FrameThumbnailModel peek(frames, [readAt] { return readAt; });
  peek.setLocator(FrameLocator(1, at).encoded());
  executor->drain();
  ASSERT_EQ(window.model->frame(), nullptr);
  EXPECT_FALSE(window.model->loadingFrame());
  EXPECT_NE(window.model->frameMessage().find("still being written"), std::string::npos) << window.model->frameMessage();
  EXPECT_EQ(peek.loadState(), FrameThumbnailModel::LoadState::unavailable);
  EXPECT_NE(peek.unavailableText().find("still being written"), std::string::npos) << peek.unavailableText();

  // Asked again while it is written: still nothing, still said so.
  testing::advanceSettling(*executor, MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(window.model->frame(), nullptr);
  EXPECT_NE(window.model->frameMessage().find("still being written"), std::string::npos) << window.model->frameMessage();

  for (int64_t i = 3; i <= 12; ++i) append(i);
  writer.finalize();
  testing::advanceSettling(*executor, std::max(MomentDetailModel::openVideoRecheck.count(),
                                               FrameThumbnailModel::openRecordingRecheck.count()));
  EXPECT_TRUE(shows(window.model->frame(), 41)) << window.model->frameMessage();
  EXPECT_EQ(peek.loadState(), FrameThumbnailModel::LoadState::loaded) << peek.unavailableText();
  EXPECT_TRUE(shows(peek.image(), 41));

  // Once shown, the window does not ask again.
  const int asked = window.extracts;
  testing::advanceSettling(*executor, 3 * MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(window.extracts, asked);
  EXPECT_TRUE(shows(window.model->frame(), 41));
}

// A recording that closes before it reached the instant (capture stopped) leaves no frame there:
// the window reads itself again and says what was recorded, never that the frame is still being
// written; the peek says there is none.
TEST_F(FrameStoreIntegrationTest, ARecordingThatClosedShortOfTheInstantIsNoLongerSaidToBeWritten) {
  const int64_t openStart = kStart + 200 * kSecond;
  const int64_t at = openStart + 20 * kSecond;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                         HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
  for (int64_t i = 0; i < 3; ++i) {
    const int64_t t = openStart + i * 2 * kSecond;
    writer.append({testing::syntheticScreen(160, 100, static_cast<uint32_t>(31 + i))}, 1, {t, t - kStart + kSecond, 0, 1});
  }
  const int64_t readAt = openStart + 30 * kSecond;
  OpenedMomentWindow window(dir.path(), vault, executor, at, readAt);
  FrameThumbnailModel peek(frames, [readAt] { return readAt; });
  peek.setLocator(FrameLocator(1, at).encoded());
  executor->drain();
  ASSERT_NE(window.model->frameMessage().find("still being written"), std::string::npos) << window.model->frameMessage();

  writer.finalize();
  testing::advanceSettling(*executor, std::max(MomentDetailModel::openVideoRecheck.count(),
                                               FrameThumbnailModel::openRecordingRecheck.count()));
  EXPECT_EQ(window.model->frame(), nullptr);
  EXPECT_EQ(window.model->frameMessage(), "No capture here \u2014 a gap, not a recording.");
  EXPECT_EQ(peek.unavailableText(), "no frame retained for this moment (gap or cleaned up)");
  // Nothing is asked for any more.
  const int asked = window.extracts;
  testing::advanceSettling(*executor, 3 * MomentDetailModel::openVideoRecheck.count());
  EXPECT_EQ(window.extracts, asked);
}

// The last frame of a recording that closed (often the last thing seen before capture stopped),
// opened after the close: the moment window shows it, and the timeline that the window, the
// peek and the ribbon all read calls that instant recorded video, never a gap. Frames at whole
// seconds and at instants with nanoseconds both.
TEST_F(FrameStoreIntegrationTest, TheLastFrameOfAClosedRecordingShowsInTheMomentWindowThePeekAndTheRibbon) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t step;
  };
  const Case cases[] = {
      {"whole seconds", kStart + 300 * kSecond, 2 * kSecond},
      {"nanoseconds", kStart + 400 * kSecond + 123'456'789, 2 * kSecond + 987'654'321},
  };
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HEVCChunkWriter writer(dir / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), 15, vault);
    int64_t last = 0;
    for (int64_t i = 0; i < 3; ++i) {
      last = c.start + i * c.step;
      writer.append({testing::syntheticScreen(160, 100, static_cast<uint32_t>(51 + i))}, 1,
                    {last, last - kStart + kSecond, 0, 1});
    }
    writer.finalize();
    const int64_t readAt = last + 60 * kSecond;

    OpenedMomentWindow window(dir.path(), vault, executor, last, readAt);
    // Found by its words: their text was stored 350 ms after the frame, past the recording's end.
    OpenedMomentWindow found(dir.path(), vault, executor, last, readAt, last + 350'000'000);
    FrameThumbnailModel peek(frames, [readAt] { return readAt; });
    peek.setLocator(FrameLocator(1, last).encoded());
    executor->drain();
    EXPECT_TRUE(shows(window.model->frame(), 53)) << window.model->frameMessage();
    EXPECT_TRUE(shows(found.model->frame(), 53)) << found.model->frameMessage();
    EXPECT_EQ(found.model->playhead(), last);
    EXPECT_NE(found.model->frameMessage(), "No capture here \u2014 a gap, not a recording.");
    EXPECT_EQ(peek.loadState(), FrameThumbnailModel::LoadState::loaded) << peek.unavailableText();
    EXPECT_TRUE(shows(peek.image(), 53));

    // The timeline the window read, as the window, the browse peek and the ribbon ask it.
    auto timeline = std::make_shared<TimelineModel>(
        [path = dir / OrlumeStore::databaseFilename]() -> std::shared_ptr<DatabaseReader> {
          return OrlumeStore::openReader(path, std::nullopt);
        },
        executor, [](std::string_view) {}, [readAt] { return readAt; });
    timeline->load(last, 1, {}, MomentDetailModel::halfSpanNanos);
    executor->drain();
    ASSERT_TRUE(timeline->state().loaded);
    EXPECT_EQ(timeline->availability(last), TimelineModel::FrameAvailability::videoFrame);
    EXPECT_EQ(timeline->availability(c.start), TimelineModel::FrameAvailability::videoFrame);
    EXPECT_NE(window.model->frameMessage(), "No capture here \u2014 a gap, not a recording.");
  }
}

TEST_F(FrameStoreIntegrationTest, TheHoverCardShowsTheFrameUnderARestingPointer) {
  HoverPreviewModel hover(executor);
  hover.move(10, kStart + 4 * kSecond, 1, frames, 0);
  executor->advanceMs(HoverPreviewModel::debounceMs);
  executor->drain();
  EXPECT_TRUE(shows(hover.state().image, 13));
  EXPECT_FALSE(hover.state().loading);
  EXPECT_EQ(frames->cachedCount(), 0u);  // hovering never fills the cache
  EXPECT_TRUE(noCopiesLeft());
}

}  // namespace
}  // namespace orlume::app
