// The browse window's views over a small store, drawn offscreen: what each mode lists and shows,
// that clicks reach the model, that store text is never read as markup, and that quick switches
// between meetings never show another meeting's transcript.
#include "orlume/UI/BrowseView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QMouseEvent>

#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
using Mode = BrowseViewModel::Mode;
constexpr int64_t kMinute = 60'000'000'000;

class BrowseViewTest : public ::testing::Test {
 protected:
  BrowseViewTest() {
    testing::qtTestApplication();
    fixture.store.moment(1, BrowseFixture::local(2026, 3, 9, 10));
    fixture.store.moment(2, BrowseFixture::local(2026, 3, 10, 10));
    fixture.store.moment(3, BrowseFixture::local(2026, 3, 10, 10, 1));
    fixture.store.segment({.id = BrowseFixture::local(2026, 3, 10, 10), .ended = BrowseFixture::local(2026, 3, 10, 10, 20),
                           .filePath = "audio/a.m4a"});
  }
  void settle() {
    for (int round = 0; round < 20; ++round) {
      fixture.loop.drain();
      QCoreApplication::processEvents();
    }
  }
  std::unique_ptr<BrowseView> show() {
    timeline = std::make_shared<TimelineModel>(
        [this]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt); },
        std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop), [](std::string_view) {});
    frames = std::make_shared<FrameStore>(extractor, std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop));
    auto view = std::make_unique<BrowseView>(
        fixture.model(), timeline, frames, nullptr, [this](int64_t t, std::optional<int64_t>) { opened.push_back(t); },
        [this](const std::string& text) { asked.push_back(text); });
    view->resize(1100, 700);
    view->show();
    settle();
    return view;
  }
  std::vector<std::string> namesOf(QWidget& view, const char* prefix) {
    std::vector<std::string> names;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
      const std::string name = widget->objectName().toStdString();
      if (name.starts_with(prefix) && widget->isVisibleTo(&view) && !widget->property("dying").toBool()) {
        names.push_back(name);
      }
    }
    return names;
  }
  std::vector<std::string> texts(QWidget& root) {
    std::vector<std::string> found;
    for (QLabel* label : root.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&root)) found.push_back(label->text().toStdString());
    }
    return found;
  }
  static bool contains(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  BrowseFixture fixture;
  std::shared_ptr<TimelineModel> timeline;
  std::shared_ptr<FrameStore> frames;
  std::shared_ptr<FrameExtractor> extractor;  // none: frame extraction is unavailable
  std::vector<int64_t> opened;
  std::vector<std::string> asked;
};

TEST_F(BrowseViewTest, TheDayListShowsDaysNewestFirstWithTheirSummaries) {
  auto view = show();
  EXPECT_EQ(namesOf(*view, "day-2"), (std::vector<std::string>{"day-2026-03-10", "day-2026-03-09"}));
  EXPECT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 10}));
  const auto shown = texts(*view);
  EXPECT_TRUE(contains(shown, "1 conversation"));
  EXPECT_TRUE(contains(shown, "0 conversations"));
  EXPECT_TRUE(contains(shown, "Tuesday 10 March 2026"));
  EXPECT_TRUE(contains(shown, "Frame extraction unavailable."));
  EXPECT_EQ(timeline->state().windowStart, (DayKey{2026, 3, 10}.startNs(*currentCalendar())));
  EXPECT_FALSE(timeline->state().capturedSpans.empty());

  view->findChild<QPushButton*>("day-2026-03-09")->click();
  settle();
  EXPECT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 9}));
  EXPECT_TRUE(contains(texts(*view), "Monday 9 March 2026"));
}

// Finds nothing at any instant, as when a chunk's file cannot be decoded.
struct BlankExtractor final : FrameExtractor {
  std::shared_ptr<const PixelImage> extract(const FrameLocator&) override { return nullptr; }
};

TEST_F(BrowseViewTest, AVideoFrameThatCannotBeReadBackSaysSoInsteadOfLoading) {
  extractor = std::make_shared<BlankExtractor>();
  fixture.store.videoChunk(BrowseFixture::local(2026, 3, 10, 9, 59), BrowseFixture::local(2026, 3, 10, 10, 30));
  auto view = show();
  QLabel* message = view->findChild<QLabel*>("day-message");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text().toStdString(), "This frame could not be read back from its video.");
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(BrowseViewTest, AViewClosedWhileItsReadsRunLeavesTheirResultsNowhere) {
  extractor = std::make_shared<BlankExtractor>();
  auto view = show();
  view->findChild<QPushButton*>("day-2026-03-09")->click();
  QCoreApplication::processEvents();  // the pane starts loading the new day
  fixture.loop.runBackground();       // the day's window is read
  fixture.loop.runMain();             // and published: the pane asks for the frame at its playhead
  ASSERT_FALSE(fixture.loop.background.empty());
  view.reset();  // a window shown again gets a fresh view while the old one's reads still run
  settle();
  EXPECT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 9}));
}

TEST_F(BrowseViewTest, TheWeekShowsSevenRowsAndAClickOpensThatDay) {
  auto view = show();
  fixture.model().setMode(Mode::week);
  settle();
  const auto rows = namesOf(*view, "week-2");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_TRUE(contains(texts(*view), "Mon 9 Mar \u2013 Sun 15 Mar"));
  EXPECT_TRUE(contains(texts(*view), "1 talk"));
  QWidget* tuesday = view->findChild<QWidget*>("week-2026-03-10");
  ASSERT_NE(tuesday, nullptr);
  QWidget* strip = nullptr;
  for (QWidget* child : tuesday->findChildren<QWidget*>()) {
    if (dynamic_cast<DayHeatStrip*>(child)) strip = child;
  }
  ASSERT_NE(strip, nullptr);
  const QPointF middle(strip->width() / 2.0, 10);
  QMouseEvent press(QEvent::MouseButtonPress, middle, strip->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &press);
  settle();
  EXPECT_EQ(fixture.model().mode(), Mode::day);
  EXPECT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 10}));
}

TEST_F(BrowseViewTest, AReadErrorShowsOnTheBannerAsPlainText) {
  fixture.store.exec("ALTER TABLE meeting RENAME TO meeting_away");
  auto view = show();
  fixture.model().setMode(Mode::meetings);
  settle();
  QLabel* banner = view->findChild<QLabel*>("read-error");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->textFormat(), Qt::PlainText);
  EXPECT_NE(banner->text().toStdString().find("Couldn't read the meetings list"), std::string::npos);
}

TEST_F(BrowseViewTest, AnEntityProfileListsItsFacetsAndAppearances) {
  fixture.entity(1, "person", "Ada <b>Lovelace</b>", 2);
  fixture.store.ocr(1, 2, BrowseFixture::local(2026, 3, 10, 10), "notes from Ada");
  fixture.mention(1, "ocr_observation", 1, BrowseFixture::local(2026, 3, 10, 10));
  auto view = show();
  fixture.model().setMode(Mode::people);
  settle();
  EXPECT_EQ(namesOf(*view, "entity-"), (std::vector<std::string>{"entity-1"}));
  const auto shown = texts(*view);
  EXPECT_TRUE(contains(shown, "Ada <b>Lovelace</b>"));
  EXPECT_TRUE(contains(shown, "WHERE"));
  EXPECT_TRUE(contains(shown, "notes from Ada"));
}

TEST_F(BrowseViewTest, QuickMeetingSwitchesNeverShowAnotherMeetingsTranscript) {
  const int64_t first = BrowseFixture::local(2026, 3, 10, 9);
  const int64_t second = BrowseFixture::local(2026, 3, 10, 11);
  for (int64_t start : {first, second}) {
    fixture.store.meeting({.start = start, .end = start + 30 * kMinute, .state = "candidate"});
    fixture.store.segment({.id = start, .filePath = "audio/m.m4a"});
  }
  fixture.said({.id = 1, .segment = first, .wallclock = first + kMinute, .text = "first meeting words"});
  fixture.said({.id = 2, .segment = second, .wallclock = second + kMinute, .text = "second meeting words"});
  auto view = show();
  fixture.model().setMode(Mode::meetings);
  settle();
  EXPECT_EQ(namesOf(*view, "line-"), (std::vector<std::string>{"line-2"}));

  view->findChild<QPushButton*>("meeting-1")->click();
  view->findChild<QPushButton*>("meeting-2")->click();
  // The read for the meeting chosen last finishes first.
  ASSERT_EQ(fixture.loop.background.size(), 2u);
  fixture.loop.runBackground(1);
  fixture.loop.drain();
  QCoreApplication::processEvents();
  settle();
  EXPECT_EQ(fixture.model().selectedMeeting()->id, 2);
  EXPECT_EQ(namesOf(*view, "line-"), (std::vector<std::string>{"line-2"}));
  EXPECT_FALSE(contains(texts(*view), "first meeting words"));
}

TEST_F(BrowseViewTest, CopyingTheTranscriptSaysWhenTheClipboardRefused) {
  const int64_t start = BrowseFixture::local(2026, 3, 10, 9);
  fixture.store.meeting({.start = start, .end = start + 30 * kMinute});
  fixture.store.segment({.id = start, .filePath = "audio/m.m4a"});
  fixture.said({.id = 1, .segment = start, .wallclock = start + kMinute, .text = "hello"});
  auto view = show();
  fixture.model().setMode(Mode::meetings);
  settle();
  auto* pane = static_cast<MeetingPane*>(view->findChild<QWidget*>("meeting-pane"));
  std::vector<std::string> copied;
  pane->copyToClipboard = [&](const std::string& text) {
    copied.push_back(text);
    return false;
  };
  QPushButton* copy = nullptr;
  for (QPushButton* button : pane->findChildren<QPushButton*>()) {
    if (button->text() == "Copy transcript") copy = button;
  }
  ASSERT_NE(copy, nullptr);
  copy->click();
  settle();
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].find("truncated"), std::string::npos);
  bool said = false;
  for (QPushButton* button : pane->findChildren<QPushButton*>()) {
    said = said || button->text().startsWith("Couldn't copy");
  }
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace orlume::app
