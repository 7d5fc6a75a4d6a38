// The browse window's views over a small store, drawn offscreen: what each mode lists and shows,
// that clicks reach the model, that store text is never read as markup, that quick switches
// between meetings never show another meeting's transcript, how the day frame fills its area and
// skims, and that long transcripts are built as they scroll and keep their place.
#include "orlume/UI/BrowseView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallWidgets.hpp"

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
    fixture.store.transcript({.id = 900, .segmentId = BrowseFixture::local(2026, 3, 10, 10),
                              .wallclock = BrowseFixture::local(2026, 3, 10, 10, 1), .text = "morning"});
  }
  void settle() {
    for (int round = 0; round < 20; ++round) {
      fixture.loop.drain();
      QCoreApplication::processEvents();
    }
  }
  // `sharedModels` false: the view over models the caller keeps, as the app shell holds them.
  std::unique_ptr<BrowseView> show(bool sharedModels = true) {
    timeline = std::make_shared<TimelineModel>(
        [this]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt); },
        std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop), [](std::string_view) {},
        [this] { return fixture.now; });
    frames = std::make_shared<FrameStore>(extractor, std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop));
    const OpenDeep onOpenDeep = [this](int64_t t, std::optional<int64_t>) { opened.push_back(t); };
    const AskAbout onAskAbout = [this](const std::string& text) { asked.push_back(text); };
    auto view = sharedModels
                    ? std::make_unique<BrowseView>(fixture.model(), timeline, frames, nullptr, onOpenDeep, onAskAbout)
                    : std::make_unique<BrowseView>(fixture.model(), *timeline, *frames, onOpenDeep, onAskAbout);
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

// "Today" and "Yesterday" are the days of the model's clock, never of the machine's: the day list
// and the week name them alike whatever day the view is shown on.
TEST_F(BrowseViewTest, TodayAndYesterdayAreTheModelsDays) {
  fixture.now = BrowseFixture::local(2026, 3, 11, 9);  // Wednesday morning
  auto view = show();
  const auto rowTexts = [&](const char* row) {
    QWidget* card = view->findChild<QWidget*>(row);
    return card ? texts(*card) : std::vector<std::string>{};
  };
  EXPECT_TRUE(contains(rowTexts("day-2026-03-10"), "Yesterday"));
  EXPECT_FALSE(contains(rowTexts("day-2026-03-09"), "Yesterday"));
  fixture.model().setMode(Mode::week);
  settle();
  EXPECT_TRUE(contains(rowTexts("week-2026-03-11"), "Today"));
  EXPECT_TRUE(contains(rowTexts("week-2026-03-10"), "Yesterday"));
  EXPECT_FALSE(contains(rowTexts("week-2026-03-12"), "Today"));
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
  const auto stripOf = [&](const char* row) -> DayHeatStrip* {
    QWidget* card = view->findChild<QWidget*>(row);
    if (!card) return nullptr;
    for (QWidget* child : card->findChildren<QWidget*>()) {
      if (auto* found = dynamic_cast<DayHeatStrip*>(child)) return found;
    }
    return nullptr;
  };
  // Friday lies after now (Thursday afternoon): resting or clicking on it offers nothing.
  DayHeatStrip* friday = stripOf("week-2026-03-13");
  ASSERT_NE(friday, nullptr);
  const QPointF fridayNoon(friday->width() / 2.0, 10);
  QMouseEvent hoverFuture(QEvent::MouseMove, fridayNoon, friday->mapToGlobal(fridayNoon), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
  QCoreApplication::sendEvent(friday, &hoverFuture);
  settle();
  EXPECT_FALSE(friday->hover().state().visible);
  QMouseEvent clickFuture(QEvent::MouseButtonPress, fridayNoon, friday->mapToGlobal(fridayNoon), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(friday, &clickFuture);
  settle();
  EXPECT_EQ(fixture.model().mode(), Mode::week);

  QWidget* strip = stripOf("week-2026-03-10");
  ASSERT_NE(strip, nullptr);
  const QPointF middle(strip->width() / 2.0, 10);
  // Resting the pointer shows the preview card with noon's clock; leaving hides it.
  QMouseEvent move(QEvent::MouseMove, middle, strip->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &move);
  settle();
  const auto& hover = static_cast<DayHeatStrip*>(strip)->hover().state();
  EXPECT_TRUE(hover.visible);
  EXPECT_NE(hover.label.find("Tue 10 Mar"), std::string::npos) << hover.label;
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(strip, &leave);
  EXPECT_FALSE(static_cast<DayHeatStrip*>(strip)->hover().state().visible);
  QMouseEvent press(QEvent::MouseButtonPress, middle, strip->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &press);
  settle();
  EXPECT_EQ(fixture.model().mode(), Mode::day);
  EXPECT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 10}));
}

TEST_F(BrowseViewTest, AReadErrorShowsOnTheBannerAsPlainText) {
  fixture.store.exec("ALTER TABLE meeting RENAME TO meeting_away");
  auto view = show(false);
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
  fixture.mentionAt(1, "ocr_observation", 1, BrowseFixture::local(2026, 3, 10, 10), 11, 3);
  auto view = show();
  fixture.model().setMode(Mode::people);
  settle();
  EXPECT_EQ(namesOf(*view, "entity-"), (std::vector<std::string>{"entity-1"}));
  const auto shown = texts(*view);
  EXPECT_TRUE(contains(shown, "Ada <b>Lovelace</b>"));
  EXPECT_TRUE(contains(shown, "WHERE"));
  // The appearance's words, with the mention itself emphasised.
  auto* snippet = view->findChild<ui::StyledTextView*>("appearance-snippet");
  ASSERT_NE(snippet, nullptr);
  EXPECT_EQ(snippet->toPlainText().toStdString(), "notes from Ada");
  EXPECT_EQ(snippet->emphasisedRuns(), QStringList{"Ada"});
}

TEST_F(BrowseViewTest, TheNoteOfLeftOutAppearancesShowsOnlyWhenRowsWereLeftOut) {
  const int64_t at = BrowseFixture::local(2026, 3, 10, 10);
  fixture.entity(1, "person", "Ada", 2);
  fixture.store.ocr(1, 2, at, "Ada wrote to Ada");
  fixture.mentionAt(1, "ocr_observation", 1, at, 0, 3);
  fixture.mentionAt(1, "ocr_observation", 1, at, 13, 3);
  auto view = show();
  fixture.model().setMode(Mode::people);
  settle();
  const auto noted = [&] {
    for (const std::string& text : texts(*view)) {
      if (text.starts_with("Showing the newest")) return text;
    }
    return std::string();
  };
  ASSERT_EQ(fixture.model().appearances().size(), 1u);
  EXPECT_EQ(noted(), "");  // two mentions in one text are one row: nothing was left out

  for (int64_t i = 0; i < 101; ++i) {
    fixture.store.ocr(100 + i, 2, at - (i + 1) * kMinute, "Ada");
    fixture.mention(1, "ocr_observation", 100 + i, at - (i + 1) * kMinute);
  }
  fixture.model().openEntity(1);
  settle();
  ASSERT_EQ(fixture.model().appearances().size(), 100u);
  EXPECT_EQ(noted(), "Showing the newest 100 of 103 matching mentions \u2014 narrow further with the chips above.");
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

namespace orlume::app {
namespace {

TEST_F(BrowseViewTest, TheModeSwitchChangesTheModeAndEmptyPanesShowTheirPlaceholders) {
  auto view = show();
  ui::CapsuleSegmented* modes = view->modeSwitch();
  ASSERT_NE(modes, nullptr);
  modes->tap(3);
  settle();
  EXPECT_EQ(fixture.model().mode(), Mode::meetings);
  EXPECT_EQ(modes->selection().toInt(), static_cast<int>(Mode::meetings));
  ASSERT_NE(view->findChild<QWidget*>("meeting-empty"), nullptr);
  EXPECT_TRUE(view->findChild<QWidget*>("meeting-empty")->isVisibleTo(view.get()));

  // A change made elsewhere moves the switch's selection too.
  fixture.model().setMode(Mode::people);
  settle();
  EXPECT_EQ(modes->selection().toInt(), static_cast<int>(Mode::people));
  ASSERT_NE(view->findChild<QWidget*>("profile-empty"), nullptr);
  EXPECT_TRUE(view->findChild<QWidget*>("profile-empty")->isVisibleTo(view.get()));
}

TEST_F(BrowseViewTest, SoundThatWaitsForAMissingSpeechModelIsSaidSoInTheDayListAndMeetings) {
  fixture.store.segment({.id = BrowseFixture::local(2026, 3, 10, 11), .filePath = "audio/b.m4a", .transcribed = false});
  fixture.speechModelMissing = true;
  auto view = show();
  const auto shown = texts(*view);
  EXPECT_TRUE(contains(shown, "1 conversation \u00b7 1 recording waits for the speech model"))
      << ::testing::PrintToString(shown);
  EXPECT_TRUE(contains(shown, "0 conversations"));
  // The line wraps inside its row rather than running past it.
  for (QLabel* line : view->findChildren<QLabel*>("day-sound")) {
    EXPECT_TRUE(line->wordWrap());
    EXPECT_LE(line->geometry().right(), line->parentWidget()->width());
  }

  view->modeSwitch()->tap(3);
  settle();
  bool said = false;
  for (const std::string& text : texts(*view)) {
    EXPECT_EQ(text.find("catches up"), std::string::npos) << text;
    said = said || text.find("Recorded sound waits for the speech model") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

TEST_F(BrowseViewTest, AtTheSmallestWindowTheModeTabsReadWhole) {
  auto view = show();
  // The sidebar dragged to its narrowest.
  auto* split = view->findChild<QSplitter*>();
  ASSERT_NE(split, nullptr);
  split->setSizes({1, 2000});
  settle();
  ASSERT_EQ(view->findChild<QWidget*>("browse-sidebar")->width(), 232);
  ui::CapsuleSegmented* modes = view->modeSwitch();
  const QFont font = modes->labelFont();
  for (int i = 0; i < 4; ++i) {
    const QString label = QString::fromUtf8(BrowseViewModel::toString(BrowseViewModel::allModes[i]).data());
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(label), modes->segmentRect(i).width() - 8)
        << label.toStdString() << " in a switch " << modes->width() << " wide";
  }
}

TEST_F(BrowseViewTest, FullViewIsOfferedOnlyOnADayWithSomethingCaptured) {
  auto view = show();
  const auto offered = [&] {
    auto* full = view->findChild<QPushButton*>("day-full-view");
    return full && full->isVisibleTo(view.get());
  };
  EXPECT_TRUE(offered());
  fixture.model().setSelectedDay({2026, 3, 11});  // nothing captured
  settle();
  EXPECT_FALSE(offered());
  fixture.model().setSelectedDay({2026, 3, 9});
  settle();
  EXPECT_TRUE(offered());
}

TEST_F(BrowseViewTest, AHistogramClickScopesTheProfileAndTheBreadcrumbBacksOut) {
  fixture.entity(1, "person", "Ada", 2);
  const int64_t first = BrowseFixture::local(2026, 3, 2, 10);
  const int64_t later = BrowseFixture::local(2026, 3, 10, 10);
  fixture.store.ocr(1, 1, first, "Ada in week one");
  fixture.store.ocr(2, 2, later, "Ada in week two");
  fixture.mention(1, "ocr_observation", 1, first);
  fixture.mention(1, "ocr_observation", 2, later);
  auto view = show();
  fixture.model().setMode(Mode::people);
  settle();
  ASSERT_TRUE(fixture.model().profileFacets());
  ASSERT_EQ(fixture.model().profileFacets()->bars.size(), 2u);
  HistogramBars* bars = nullptr;
  for (QWidget* shown : view->findChildren<QWidget*>()) {
    // Not one of a rebuild's leftovers.
    if (auto* histogram = dynamic_cast<HistogramBars*>(shown); histogram && shown->isVisibleTo(view.get())) bars = histogram;
  }
  ASSERT_NE(bars, nullptr);
  const QPointF second(bars->width() * 0.75, bars->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, second, bars->mapToGlobal(second), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(bars, &press);
  settle();
  ASSERT_EQ(fixture.model().drillSteps().size(), 1u);
  EXPECT_EQ(fixture.model().appearances().size(), 1u);
  EXPECT_TRUE(contains(texts(*view), "1 of 2 mentions"));
  QPushButton* crumb = nullptr;
  for (QPushButton* shown : view->findChildren<QPushButton*>("crumb-0")) {
    if (shown->isVisibleTo(view.get())) crumb = shown;
  }
  ASSERT_NE(crumb, nullptr);
  crumb->click();
  settle();
  EXPECT_TRUE(fixture.model().drillSteps().empty());
  EXPECT_EQ(fixture.model().appearances().size(), 2u);
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

// A 16:9 frame of one colour at every instant.
struct SolidExtractor final : FrameExtractor {
  std::shared_ptr<const PixelImage> extract(const FrameLocator&) override {
    return PixelImage::filled(1600, 900, 0, 0, 255);
  }
};

bool isRed(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90; }

TEST_F(BrowseViewTest, TheDayFrameFillsItsAreaKeepingItsProportionsAtEverySize) {
  extractor = std::make_shared<SolidExtractor>();
  fixture.store.videoChunk(BrowseFixture::local(2026, 3, 10, 9, 59), BrowseFixture::local(2026, 3, 10, 10, 30));
  auto view = show();
  QWidget* layer = view->findChild<QWidget*>("day-frame-layer");
  ASSERT_NE(layer, nullptr);
  for (const QSize& size : {QSize(1100, 700), QSize(1500, 1000), QSize(960, 900), QSize(1800, 640)}) {
    view->resize(size);
    settle();
    const QImage shot = layer->grab().toImage();
    const QSize fitted = QSize(1600, 900).scaled(shot.size(), Qt::KeepAspectRatio);
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < shot.height(); ++y) {
      if (!isRed(shot.pixel(shot.width() / 2, y))) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    for (int x = 0; x < shot.width(); ++x) {
      if (!isRed(shot.pixel(x, shot.height() / 2))) continue;
      if (left < 0) left = x;
      right = x;
    }
    ASSERT_GE(top, 0) << size.width() << "x" << size.height();
    EXPECT_NEAR(bottom - top + 1, fitted.height(), 6) << size.width() << "x" << size.height();
    EXPECT_NEAR(right - left + 1, fitted.width(), 6) << size.width() << "x" << size.height();
    // Centred in the area.
    EXPECT_NEAR(top, shot.height() - 1 - bottom, 4) << size.width() << "x" << size.height();
  }
}

TEST_F(BrowseViewTest, TheDayClockShowsNoTimeUntilADayHasPlacedThePlayhead) {
  timeline = std::make_shared<TimelineModel>(
      [this]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(fixture.databaseURL(), std::nullopt); },
      std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop), [](std::string_view) {});
  frames = std::make_shared<FrameStore>(nullptr, std::shared_ptr<AppExecutor>(std::shared_ptr<void>(), &fixture.loop));
  BrowseView view(fixture.model(), timeline, frames, nullptr, nullptr, nullptr);
  view.resize(1100, 700);
  view.show();
  QCoreApplication::processEvents();
  auto* pane = static_cast<DayPane*>(view.findChild<QWidget*>("day-pane"));
  QLabel* clock = view.findChild<QLabel*>("day-clock");
  ASSERT_NE(clock, nullptr);
  EXPECT_FALSE(pane->playhead().has_value());
  EXPECT_FALSE(clock->isVisible());  // no reads have finished: no 1970 midnight
  settle();
  ASSERT_TRUE(pane->playhead().has_value());
  EXPECT_TRUE(clock->isVisible());
  EXPECT_NE(clock->text().toStdString().find("Tue 10 Mar"), std::string::npos) << clock->text().toStdString();
}

// Sound heard before the day's first screen opened the day on a pane without a frame: the day
// opens at its first screen, and at its first sound only on a day of sound alone.
TEST_F(BrowseViewTest, ADayOpensAtItsFirstScreenWhenScreensWereStored) {
  const int64_t sound = BrowseFixture::local(2026, 3, 11, 8);
  const int64_t screen = BrowseFixture::local(2026, 3, 11, 9, 30);
  fixture.store.segment({.id = sound, .ended = sound + 20 * kMinute, .filePath = "audio/early.m4a"});
  fixture.store.moment(10, screen);
  fixture.store.moment(11, screen + kMinute);
  fixture.store.moment(12, BrowseFixture::local(2026, 3, 11, 15));  // the day's last screen
  const int64_t laterSound = BrowseFixture::local(2026, 3, 12, 7);
  fixture.store.segment({.id = laterSound, .ended = laterSound + 5 * kMinute, .filePath = "audio/alone.m4a"});
  auto view = show();
  auto* pane = static_cast<DayPane*>(view->findChild<QWidget*>("day-pane"));
  ASSERT_EQ(fixture.model().selectedDay().id(), (DayKey{2026, 3, 12}.id())) << "the newest day";
  EXPECT_EQ(pane->playhead(), laterSound) << "a day of sound alone";
  fixture.model().setSelectedDay(DayKey{2026, 3, 11});
  settle();
  EXPECT_EQ(pane->playhead(), screen) << "the day's first screen, not its last";
}

TEST_F(BrowseViewTest, AWeekClickOnTheDayAlreadyShownMovesThePlayheadThere) {
  auto view = show();
  auto* pane = static_cast<DayPane*>(view->findChild<QWidget*>("day-pane"));
  ASSERT_EQ(pane->playhead(), BrowseFixture::local(2026, 3, 10, 10));  // the day's first capture
  fixture.model().setMode(Mode::week);
  settle();
  DayHeatStrip* strip = nullptr;
  for (QWidget* child : view->findChild<QWidget*>("week-2026-03-10")->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<DayHeatStrip*>(child)) strip = found;
  }
  ASSERT_NE(strip, nullptr);
  const QPointF quarter(strip->width() * 0.75, 10);
  QMouseEvent press(QEvent::MouseButtonPress, quarter, strip->mapToGlobal(quarter), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &press);
  settle();
  EXPECT_EQ(fixture.model().mode(), Mode::day);
  ASSERT_TRUE(pane->playhead().has_value());
  EXPECT_NEAR(static_cast<double>(*pane->playhead()), static_cast<double>(BrowseFixture::local(2026, 3, 10, 18)),
              120e9);  // 18:00, within a pixel's worth of the day
  EXPECT_FALSE(fixture.model().desiredPlayhead().has_value());
}

TEST_F(BrowseViewTest, TheWeeksHourLabelsStandOverTheirPointsOfTheStrips) {
  auto view = show();
  fixture.model().setMode(Mode::week);
  settle();
  std::vector<DayHeatStrip*> strips;
  for (QWidget* child : view->findChildren<QWidget*>()) {
    if (auto* strip = dynamic_cast<DayHeatStrip*>(child); strip && strip->isVisibleTo(view.get())) strips.push_back(strip);
  }
  ASSERT_FALSE(strips.empty());
  for (const QSize& size : {QSize(1100, 700), QSize(1500, 900)}) {
    view->resize(size);
    settle();
    for (DayHeatStrip* strip : strips) {
      const int left = strip->mapToGlobal(QPoint(0, 0)).x();
      const int width = strip->width();
      for (int i = 0; i < 5; ++i) {
        auto* label = view->findChild<QLabel*>(QString("week-hour-%1").arg(i));
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isVisibleTo(view.get()));
        const int labelLeft = label->mapToGlobal(QPoint(0, 0)).x();
        // Midnight flush with the strip's ends, the hours between centred over their point.
        const int expected = i == 0   ? left
                             : i == 4 ? left + width - label->width()
                                      : left + width * i / 4 - label->width() / 2;
        EXPECT_NEAR(labelLeft, expected, 1) << i << " at " << size.width() << "x" << size.height();
      }
    }
  }
}

TEST_F(BrowseViewTest, SkimmingStepsOnlyAfterTheFrameShowsAndStopsWhenThePaneHides) {
  extractor = std::make_shared<SolidExtractor>();
  fixture.store.videoChunk(BrowseFixture::local(2026, 3, 10, 9, 59), BrowseFixture::local(2026, 3, 10, 10, 30));
  auto view = show();
  auto* pane = static_cast<DayPane*>(view->findChild<QWidget*>("day-pane"));
  constexpr int64_t kStepNs = 2'000'000'000;
  const int64_t start = *pane->playhead();
  view->findChild<QPushButton*>("day-play")->click();
  ASSERT_TRUE(pane->isPlaying());
  EXPECT_EQ(*pane->playhead(), start + kStepNs);
  // The step's frame has not landed: however long that takes, no second extraction is asked
  // for and the clock does not run on.
  ASSERT_EQ(fixture.loop.background.size(), 1u);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(fixture.loop.runBackground());
    fixture.loop.runMain();  // the frame lands; the next step waits for the tick
    ASSERT_TRUE(testing::processEventsUntil([&] { return !fixture.loop.background.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(fixture.loop.background.size(), 1u);
    EXPECT_EQ(*pane->playhead(), start + (round + 2) * kStepNs);
  }
  // Another mode hides the pane: playing stops, and a frame still on its way changes nothing.
  fixture.model().setMode(Mode::week);
  settle();
  EXPECT_FALSE(pane->isPlaying());
  const int64_t stopped = *pane->playhead();
  fixture.model().setMode(Mode::day);
  settle();
  EXPECT_FALSE(pane->isPlaying());
  EXPECT_EQ(*pane->playhead(), stopped);
}

TEST_F(BrowseViewTest, ALongTranscriptIsBuiltAsItScrollsAndKeepsItsPlaceAcrossRefreshes) {
  const int64_t start = BrowseFixture::local(2026, 3, 10, 9);
  fixture.store.meeting({.start = start, .end = start + 60 * kMinute});
  fixture.store.segment({.id = start, .filePath = "audio/m.m4a"});
  constexpr int kLines = 400;
  for (int i = 0; i < kLines; ++i) {
    fixture.said({.id = 1 + i, .segment = start, .wallclock = start + i * 1'000'000'000LL,
                  .text = "line number " + std::to_string(i)});
  }
  auto view = show();
  fixture.model().setMode(Mode::meetings);
  settle();
  auto* pane = static_cast<MeetingPane*>(view->findChild<QWidget*>("meeting-pane"));
  ASSERT_EQ(fixture.model().meetingLines().size(), static_cast<size_t>(kLines));
  const size_t first = pane->builtLines();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, static_cast<size_t>(kLines));
  QScrollArea* area = nullptr;
  for (QScrollArea* shown : pane->findChildren<QScrollArea*>()) {
    if (shown->isVisibleTo(pane)) area = shown;
  }
  ASSERT_NE(area, nullptr);
  for (int i = 0; i < 200 && pane->builtLines() < static_cast<size_t>(kLines); ++i) {
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
  }
  EXPECT_EQ(pane->builtLines(), static_cast<size_t>(kLines));

  // A change published for the same meeting (a speaker named) rebuilds in place of the list
  // without sending it back to the top.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
  const int position = area->verticalScrollBar()->value();
  ASSERT_GT(position, 0);
  fixture.model().renameSpeaker(7, "Grace");
  settle();
  QScrollArea* rebuilt = nullptr;
  for (QScrollArea* shown : pane->findChildren<QScrollArea*>()) {
    if (shown->isVisibleTo(pane) && !shown->property("dying").toBool()) rebuilt = shown;
  }
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->verticalScrollBar()->value(), position);
}

// Today (Thursday 12 March, 15:00 on the model's clock) shown while capture goes on: the pane
// reads its window again by itself, up to the new now, without moving the playhead, and
// "Today" clicked on the day already shown reads it again at once.
TEST_F(BrowseViewTest, TodaysPaneFollowsNewCapturesAndTodayReloadsIt) {
  const auto at = [](int hour, int minute) { return BrowseFixture::local(2026, 3, 12, hour, minute); };
  fixture.store.moment(10, at(14, 0));
  auto view = show();
  auto* pane = static_cast<DayPane*>(view->findChild<QWidget*>("day-pane"));
  ASSERT_EQ(fixture.model().selectedDay(), (DayKey{2026, 3, 12}));
  ASSERT_EQ(timeline->state().until, at(15, 0));
  ASSERT_EQ(timeline->state().capturedSpans.back().end, at(14, 0));
  const std::optional<int64_t> playhead = pane->playhead();
  auto* follower = pane->findChild<QTimer*>("day-follow");
  ASSERT_NE(follower, nullptr);
  EXPECT_TRUE(follower->isActive());

  fixture.store.moment(11, at(14, 50));
  fixture.now = at(15, 10);
  pane->follow();
  settle();
  EXPECT_EQ(timeline->state().until, at(15, 10));
  EXPECT_EQ(timeline->state().capturedSpans.back().end, at(14, 50));
  EXPECT_EQ(pane->playhead(), playhead) << "following moves nothing the user chose";

  fixture.store.moment(12, at(15, 5));
  fixture.now = at(15, 20);
  view->findChild<QPushButton*>("jump-today")->click();
  settle();
  EXPECT_EQ(timeline->state().until, at(15, 20));
  EXPECT_EQ(timeline->state().capturedSpans.back().end, at(15, 5));

  // Another mode hides the pane: it stops following.
  fixture.model().setMode(Mode::week);
  settle();
  EXPECT_FALSE(follower->isActive());
}

}  // namespace
}  // namespace orlume::app
