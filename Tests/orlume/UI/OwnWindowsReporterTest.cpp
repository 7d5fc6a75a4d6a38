#include "orlume/UI/OwnWindowsReporter.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <system_error>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "QtTestApplication.hpp"
#include "orlume/AppCore/InstanceLock.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TestArtefacts.hpp"

namespace orlume::ui {
namespace {

using Clock = std::chrono::steady_clock;

std::string flagText(const std::filesystem::path& folder) {
  std::ifstream in(folder / OwnWindowsFlag::fileName);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The moment a "hidden <ns>" flag gives; nothing for any other text.
std::optional<Clock::time_point> hiddenAt(const std::string& text) {
  constexpr std::string_view prefix = "hidden ";
  if (!text.starts_with(prefix) || !text.ends_with("\n")) return std::nullopt;
  int64_t ns = 0;
  const auto [end, error] = std::from_chars(text.data() + prefix.size(), text.data() + text.size() - 1, ns);
  if (error != std::errc() || end != text.data() + text.size() - 1) return std::nullopt;
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

// A window that notes what the flag said when the platform first showed it on screen.
class NotingWindow final : public QWindow {
 public:
  explicit NotingWindow(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::string> flagWhenExposed;

 protected:
  void exposeEvent(QExposeEvent* event) override {
    if (isExposed() && !flagWhenExposed) flagWhenExposed = flagText(folder_);
    QWindow::exposeEvent(event);
  }

 private:
  std::filesystem::path folder_;
};

TEST(OwnWindowsReporterTest, SaysShownBeforeAnyWindowIsOnScreenAndHiddenOnlyWhenTheLastOneWent) {
  testing::qtTestApplication();
  testing::TemporaryDirectory folder;
  OwnWindowsReporter reporter(folder.path(), {});
  EXPECT_EQ(flagText(folder.path()), "hidden 0\n");

  NotingWindow window(folder.path());
  window.resize(40, 30);
  window.show();
  EXPECT_EQ(flagText(folder.path()), "shown\n");
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.flagWhenExposed.has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(window.flagWhenExposed, "shown\n");

  auto popover = std::make_unique<QLabel>("Capturing");
  popover->show();
  window.hide();
  EXPECT_EQ(flagText(folder.path()), "shown\n") << "the popover still shows";

  const Clock::time_point before = Clock::now();
  popover.reset();  // a window closed by deleting it goes as well
  const Clock::time_point after = Clock::now();
  const auto went = hiddenAt(flagText(folder.path()));
  ASSERT_TRUE(went.has_value()) << flagText(folder.path());
  EXPECT_GE(*went, before);
  EXPECT_LE(*went, after);

  window.show();
  EXPECT_EQ(flagText(folder.path()), "shown\n");
  reporter.hideAll();  // as the app does on its way out
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(hiddenAt(flagText(folder.path())).has_value()) << flagText(folder.path());
}

// The app's own windows are named in the flag as they come and go; a menu or a tooltip is
// counted but not named.
TEST(OwnWindowsReporterTest, NamesTheAppsWindowsThatShow) {
  testing::qtTestApplication();
  testing::TemporaryDirectory folder;
  OwnWindowsReporter reporter(folder.path(), {});
  const auto named = [](const char* objectName) {
    auto widget = std::make_unique<QLabel>("Orlume");
    widget->setObjectName(objectName);
    return widget;
  };
  auto browse = named("BrowseWindow");
  auto popover = named("StatusPopover");
  auto settings = named("SettingsWindow");
  QLabel menu("a menu");
  browse->show();
  EXPECT_EQ(flagText(folder.path()), "shown browse\n");
  popover->show();
  settings->show();
  menu.show();
  EXPECT_EQ(flagText(folder.path()), "shown browse,popover,settings\n");
  browse->hide();
  EXPECT_EQ(flagText(folder.path()), "shown popover,settings\n");
  popover.reset();
  settings->hide();
  EXPECT_EQ(flagText(folder.path()), "shown\n") << "the menu still shows";
  menu.hide();
  EXPECT_TRUE(hiddenAt(flagText(folder.path())).has_value()) << flagText(folder.path());
}

// Notes what the flag says whenever a window is about to show again, before the reporter (an
// application filter installed earlier) hears of it.
class FlagBeforeShow final : public QObject {
 public:
  explicit FlagBeforeShow(std::filesystem::path folder) : folder_(std::move(folder)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~FlagBeforeShow() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::string> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWindowType()) seen.push_back(flagText(folder_));
    return false;
  }

 private:
  std::filesystem::path folder_;
};

// A window mapped afresh to bring it back says all along that it shows: the daemon sees no window
// go, so the screen is not read in between.
TEST(OwnWindowsReporterTest, AWindowMappedAfreshShowsThroughout) {
  testing::qtTestApplication();
  testing::TemporaryDirectory folder;
  OwnWindowsReporter reporter(folder.path(), {});
  QLabel browse("Orlume");
  browse.setObjectName("BrowseWindow");
  browse.show();
  ASSERT_EQ(flagText(folder.path()), "shown browse\n");
  FlagBeforeShow before(folder.path());
  remapWindow(browse);
  EXPECT_TRUE(browse.isVisible());
  EXPECT_EQ(before.seen, std::vector<std::string>{"shown browse\n"}) << "a disappearance was written";
  EXPECT_EQ(flagText(folder.path()), "shown browse\n");
  browse.hide();
  EXPECT_TRUE(hiddenAt(flagText(folder.path())).has_value()) << "a later hide is a real one";
}

// The runtime folder is full when a window is about to show: "shown" cannot be written. The
// daemon must not take that for "hidden" and read the screen under the window; once writes
// succeed again, the windows' going is told as usual and the screen is read again.
TEST(OwnWindowsReporterTest, AFailedWriteOfShownNeverLeavesTheFlagSayingHidden) {
  testing::qtTestApplication();
  testing::TemporaryDirectory folder;
  // As the app runs: its one-app lock held beside the flag.
  const auto appLock = app::InstanceLock::tryAcquire(folder.path() / app::InstanceLock::fileName);
  ASSERT_TRUE(appLock.has_value());
  std::vector<std::string> logged;
  OwnWindowsReporter reporter(folder.path(), [&logged](std::string_view line) { logged.emplace_back(line); });
  OwnWindowsWatch watch(folder.path(), std::chrono::milliseconds(0));
  ASSERT_FALSE(watch.check().mayShow) << "no window has shown yet";

  QLabel browse("Orlume");
  browse.setObjectName("BrowseWindow");
  QLabel menu("a menu");
  {
    const testing::FileSizeLimit full(0);
    browse.show();
    menu.show();  // more attempts, while the folder is still full
    menu.hide();
  }
  ASSERT_TRUE(browse.isVisible());
  EXPECT_NE(flagText(folder.path()), "hidden 0\n");
  const OwnWindowsVerdict whileShown = watch.check();
  EXPECT_TRUE(whileShown.mayShow) << "the screen would be read under the app's window";
  EXPECT_FALSE(whileShown.unknownWhy.empty());
  ASSERT_EQ(logged.size(), 1u) << "told once, however often it fails";
  EXPECT_NE(logged.front().find("cannot tell the daemon about its windows"), std::string::npos) << logged.front();

  // The last window goes once writes succeed again: that is told, though "shown" never was.
  browse.hide();
  const auto went = hiddenAt(flagText(folder.path()));
  ASSERT_TRUE(went.has_value()) << flagText(folder.path());
  EXPECT_FALSE(watch.check(*went).mayShow) << "the screen is read again once the windows went";
  browse.show();
  EXPECT_EQ(flagText(folder.path()), "shown browse\n");
  EXPECT_TRUE(watch.check().mayShow);
}

// Where only the active window holds the screen back (Wayland). The offscreen platform makes
// each window it shows the active one; a window of it destroyed takes the keyboard away from the
// app, as a click on another program's window does on a desktop.
class WhileActive : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApplication(); }

  static QWidget* coverOf(const QWidget& window) {
    return window.findChild<QWidget*>(OwnWindowsReporter::coverObjectName, Qt::FindDirectChildrenOnly);
  }
  static bool covered(const QWidget& window) {
    const QWidget* cover = coverOf(window);
    return cover != nullptr && cover->isVisible() && cover->geometry() == window.rect();
  }
  // The keyboard goes to another program.
  static void leaveTheApp() {
    QWindow elsewhere;
    elsewhere.show();
    testing::processEventsUntil([&] { return QGuiApplication::focusWindow() == &elsewhere; }, std::chrono::seconds(5));
  }
  static bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    return testing::processEventsUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); },
                                       std::chrono::seconds(5));
  }

  testing::TemporaryDirectory folder;
};

// Notes, on each paint of a cover and each time one goes, what the flag says then.
class CoverWatch final : public QObject {
 public:
  explicit CoverWatch(std::filesystem::path folder) : folder_(std::move(folder)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~CoverWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::string> whenPainted;
  std::optional<Clock::time_point> lastPaintedAt;
  std::vector<std::string> whenUncovered;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched->objectName() != QLatin1String(OwnWindowsReporter::coverObjectName)) return false;
    if (event->type() == QEvent::Paint) {
      whenPainted.push_back(flagText(folder_));
      lastPaintedAt = Clock::now();
    }
    if (event->type() == QEvent::Hide) whenUncovered.push_back(flagText(folder_));
    return false;
  }

 private:
  std::filesystem::path folder_;
};

// The screen is held back while a window of the app has the keyboard, and named by that window;
// once none has, every window still shown is covered, and only then does the flag let the screen
// be read. Back to the app, the flag holds the screen back before anything is uncovered.
TEST_F(WhileActive, OnlyTheActiveWindowHoldsTheScreenBackAndTheCoversAreHandedOverInOrder) {
  OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
  QLabel browse("meeting notes");
  browse.setObjectName("BrowseWindow");
  browse.resize(200, 120);
  QLabel settings("settings");
  settings.setObjectName("SettingsWindow");
  ASSERT_TRUE(activate(browse));
  EXPECT_TRUE(testing::processEventsUntil([&] { return flagText(folder.path()) == "shown browse\n"; }, std::chrono::seconds(5)))
      << flagText(folder.path());
  EXPECT_FALSE(covered(browse));
  ASSERT_TRUE(activate(settings));
  EXPECT_TRUE(testing::processEventsUntil([&] { return flagText(folder.path()) == "shown settings\n"; }, std::chrono::seconds(5)))
      << "the window that holds it now, not the one before: " << flagText(folder.path());
  EXPECT_FALSE(covered(browse)) << "the app is still the one used";

  // A frame's preview beside the pointer, as the timeline shows one.
  QLabel preview("a frame of the user's day", nullptr, Qt::ToolTip);
  preview.show();
  ASSERT_TRUE(activate(settings));

  CoverWatch watch(folder.path());
  leaveTheApp();
  ASSERT_TRUE(testing::processEventsUntil([&] { return hiddenAt(flagText(folder.path())).has_value(); },
                                          OwnWindowsReporter::coverPaintDeadline * 3))
      << flagText(folder.path());
  EXPECT_TRUE(covered(browse));
  EXPECT_TRUE(covered(settings));
  EXPECT_TRUE(reporter.covered());
  EXPECT_FALSE(preview.isVisible()) << "a tooltip stays beside the other program's window";
  ASSERT_GE(watch.whenPainted.size(), 2u) << "each window's cover is painted";
  for (const std::string& flag : watch.whenPainted) EXPECT_TRUE(flag.starts_with("shown")) << flag;
  EXPECT_GE(*hiddenAt(flagText(folder.path())), *watch.lastPaintedAt) << "the screen was let go before the covers showed";
  // Resized while covered, a window stays covered whole.
  browse.resize(320, 200);
  EXPECT_TRUE(testing::processEventsUntil([&] { return covered(browse); }, std::chrono::seconds(5)));
  // A view put in later stays under the cover.
  auto* later = new QLabel("a later view", &browse);
  later->show();
  EXPECT_TRUE(testing::processEventsUntil([&] { return browse.childAt(10, 10) != later; }, std::chrono::seconds(5)));

  ASSERT_TRUE(activate(browse));
  EXPECT_TRUE(testing::processEventsUntil([&] { return !covered(browse) && !covered(settings); }, std::chrono::seconds(5)));
  EXPECT_EQ(flagText(folder.path()), "shown browse\n");
  ASSERT_EQ(watch.whenUncovered.size(), 2u);
  for (const std::string& flag : watch.whenUncovered) EXPECT_EQ(flag, "shown browse\n") << "uncovered before the flag held";

  // The active window closed, the keyboard goes nowhere: the rest is covered and the screen read.
  browse.hide();
  EXPECT_TRUE(testing::processEventsUntil([&] { return hiddenAt(flagText(folder.path())).has_value(); },
                                          OwnWindowsReporter::coverPaintDeadline * 3))
      << flagText(folder.path());
  EXPECT_TRUE(covered(settings));
}

// A window shown before the app has the keyboard is covered before it is mapped (its show event
// comes first), while the flag still lets the screen be read; once the desktop makes it active,
// the flag holds the screen back and the content shows.
TEST_F(WhileActive, AWindowShownBeforeTheAppHasTheKeyboardIsCoveredBeforeItIsMapped) {
  OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
  EXPECT_TRUE(reporter.covered());
  struct ShowNoted final : QLabel {
    ShowNoted(const char* text, std::filesystem::path folder) : QLabel(text), folder_(std::move(folder)) {}
    std::optional<bool> coveredThen;
    std::string flagThen;
    void showEvent(QShowEvent* event) override {
      if (!coveredThen) {
        coveredThen = covered(*this);
        flagThen = flagText(folder_);
      }
      QLabel::showEvent(event);
    }
    std::filesystem::path folder_;
  } moment("a frame of the user's day", folder.path());
  moment.setObjectName("momentWindow");
  moment.show();
  ASSERT_TRUE(moment.coveredThen.has_value());
  EXPECT_TRUE(*moment.coveredThen);
  EXPECT_EQ(moment.flagThen, "hidden 0\n");
  EXPECT_TRUE(testing::processEventsUntil([&] { return !covered(moment); }, std::chrono::seconds(5)));
  EXPECT_EQ(flagText(folder.path()), "shown moment\n");
}

// A flag that cannot be written when the app is used again is left empty, which the daemon reads
// as a window shown: the content shows, and the screen stays held back until it can be told.
TEST_F(WhileActive, AFailedWriteOfShownUncoversTheWindowWithTheScreenStillHeldBack) {
  const auto appLock = app::InstanceLock::tryAcquire(folder.path() / app::InstanceLock::fileName);
  ASSERT_TRUE(appLock.has_value());
  OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
  OwnWindowsWatch watch(folder.path(), std::chrono::milliseconds(0));
  QLabel browse("meeting notes");
  browse.setObjectName("BrowseWindow");
  ASSERT_TRUE(activate(browse));
  leaveTheApp();
  ASSERT_TRUE(testing::processEventsUntil([&] { return hiddenAt(flagText(folder.path())).has_value(); },
                                          OwnWindowsReporter::coverPaintDeadline * 3));
  ASSERT_FALSE(watch.check().mayShow);
  {
    const testing::FileSizeLimit full(0);
    ASSERT_TRUE(activate(browse));
    EXPECT_TRUE(testing::processEventsUntil([&] { return !covered(browse); }, std::chrono::seconds(5)));
  }
  EXPECT_TRUE(watch.check().mayShow) << "the screen would be read under the uncovered window: " << flagText(folder.path());
}

// A window of the app that is none of its named kinds (a dialog, a message box) holds the screen
// back like the others: used again after it was covered, it writes "shown" (naming nothing)
// before its content is uncovered, every time.
TEST_F(WhileActive, AWindowOfNoNamedKindUsedAgainHoldsTheScreenBackBeforeItIsUncovered) {
  const auto appLock = app::InstanceLock::tryAcquire(folder.path() / app::InstanceLock::fileName);
  ASSERT_TRUE(appLock.has_value());
  OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
  OwnWindowsWatch watch(folder.path(), std::chrono::milliseconds(0));
  QLabel dialog("the user's saved answer");
  dialog.resize(200, 120);
  ASSERT_TRUE(activate(dialog));
  EXPECT_TRUE(testing::processEventsUntil([&] { return flagText(folder.path()) == "shown\n"; }, std::chrono::seconds(5)))
      << flagText(folder.path());
  CoverWatch covers(folder.path());
  for (int round = 0; round < 2; ++round) {
    leaveTheApp();
    ASSERT_TRUE(testing::processEventsUntil([&] { return hiddenAt(flagText(folder.path())).has_value(); },
                                            OwnWindowsReporter::coverPaintDeadline * 3))
        << flagText(folder.path());
    EXPECT_TRUE(covered(dialog));
    ASSERT_TRUE(activate(dialog));
    EXPECT_TRUE(testing::processEventsUntil([&] { return !covered(dialog); }, std::chrono::seconds(5))) << round;
    EXPECT_EQ(flagText(folder.path()), "shown\n") << round;
    EXPECT_TRUE(watch.check().mayShow) << "the screen would be read under the uncovered window, round " << round;
  }
  ASSERT_EQ(covers.whenUncovered.size(), 2u);
  for (const std::string& flag : covers.whenUncovered) EXPECT_EQ(flag, "shown\n") << "uncovered before the flag held";
}

// A cover holds nothing the daemon's text recognition could read beside the window it covers:
// no word, letter or glyph, and no title in the window's title bar (which the app draws itself on
// some desktops). The title comes back with the content, and one given meanwhile waits for it.
TEST_F(WhileActive, ACoverCarriesNoTextAndTheWindowsTitleIsBlankWhileCovered) {
  OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
  QLabel browse("meeting notes");
  browse.setObjectName("BrowseWindow");
  browse.setWindowTitle("Orlume");
  browse.resize(200, 120);
  ASSERT_TRUE(activate(browse));
  leaveTheApp();
  ASSERT_TRUE(testing::processEventsUntil([&] { return covered(browse); }, std::chrono::seconds(5)));
  const QWidget* cover = coverOf(browse);
  EXPECT_TRUE(cover->findChildren<QWidget*>().empty()) << "the cover holds a widget: a label, perhaps";
  // Drawn, it is one colour from edge to edge.
  const QImage drawn = browse.grab().toImage();
  for (int y = 0; y < drawn.height(); y += 3) {
    for (int x = 0; x < drawn.width(); x += 3) ASSERT_EQ(drawn.pixel(x, y), drawn.pixel(0, 0)) << x << "," << y;
  }
  EXPECT_EQ(browse.windowTitle().trimmed(), "");
  EXPECT_EQ(browse.windowHandle()->title().trimmed(), "") << "the title the desktop is given";
  browse.setWindowTitle("Orlume \u2014 Tuesday");
  EXPECT_EQ(browse.windowTitle().trimmed(), "") << "a title given while covered";

  ASSERT_TRUE(activate(browse));
  EXPECT_TRUE(testing::processEventsUntil([&] { return !covered(browse); }, std::chrono::seconds(5)));
  EXPECT_EQ(browse.windowTitle(), "Orlume \u2014 Tuesday");
}

// An app whose runtime folder is full when it starts cannot make its flag. Where only the active
// window holds the screen back, its windows then stay covered for good, active or not, by covers
// without a word, and the log says why; the daemon, finding the app's lock held, reads no screen
// meanwhile. Nothing of the app can be used then, so each cover holds its Quit button (on a
// desktop without a tray nothing else quits it): a click in the cover's middle quits, and the
// cover, read as the daemon reads the screen, still holds no word.
TEST_F(WhileActive, AnAppThatCannotWriteItsFlagAtStartKeepsItsWindowsCoveredAndLogsWhy) {
  const auto appLock = app::InstanceLock::tryAcquire(folder.path() / app::InstanceLock::fileName);
  ASSERT_TRUE(appLock.has_value());
  std::string why;
  {
    const testing::FileSizeLimit full(0);
    try {
      OwnWindowsReporter reporter(folder.path(), {}, OwnWindowsReporter::Hold::whileActive);
      ADD_FAILURE() << "the flag was written into a full folder";
    } catch (const std::system_error& error) {
      why = error.what();
    }
  }
  std::vector<std::string> logged;
  int quits = 0;
  OwnWindowsReporter reporter(OwnWindowsReporter::Unwritable{.why = why, .appLockHeld = true},
                              [&](std::string_view line) { logged.emplace_back(line); },
                              OwnWindowsReporter::Hold::whileActive, [&] { ++quits; });
  EXPECT_TRUE(reporter.unwritable());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged.front().find(why), std::string::npos) << logged.front();
  EXPECT_NE(logged.front().find("its windows stay covered"), std::string::npos) << logged.front();
  EXPECT_NE(logged.front().find("records no screen while Orlume runs"), std::string::npos) << logged.front();

  // A window whose content takes the keyboard: a search field under the cover.
  QWidget browse;
  browse.setObjectName("BrowseWindow");
  auto* search = new QLineEdit(&browse);
  search->setGeometry(10, 10, 200, 30);
  browse.resize(400, 300);
  ASSERT_TRUE(activate(browse));
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
  EXPECT_TRUE(covered(browse)) << "the window has the keyboard, and still shows its cover";
  // The cover carries no word: what it showed would be read into the moments beside it.
  const auto* quit = coverOf(browse)->findChild<QPushButton*>(OwnWindowsReporter::coverQuitObjectName);
  ASSERT_NE(quit, nullptr) << "nothing on the cover quits the app";
  EXPECT_TRUE(quit->text().isEmpty()) << quit->text().toStdString();
  EXPECT_TRUE(quit->toolTip().isEmpty()) << quit->toolTip().toStdString();
  EXPECT_EQ(coverOf(browse)->findChildren<QLabel*>().size(), 0);
  // Nor does Tab, however often pressed, bring the keyboard to it.
  for (int press = 0; press < 4; ++press) {
    EXPECT_NE(QApplication::focusWidget(), quit) << "a space typed at the window would end the app";
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &browse, &tab);
  }
  // A symbol a pointer finds: drawn at its own size, not stretched, inside a square button that
  // shows the hand, and named for a screen reader.
  EXPECT_EQ(quit->width(), quit->height());
  EXPECT_GE(quit->width(), 2 * quit->iconSize().width());
  const QList<QSize> drawnSizes = quit->icon().availableSizes();
  ASSERT_EQ(drawnSizes.size(), 1);
  EXPECT_EQ(drawnSizes.front(), quit->iconSize()) << "the symbol is scaled";
  EXPECT_EQ(quit->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(quit->isFlat()) << "a button's frame on the cover";
  EXPECT_EQ(quit->accessibleName(), "Quit Orlume");
  {
    const QImage drawn = browse.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(drawn.constBits(), drawn.constBits() + drawn.sizeInBytes());
    const auto pixels = PixelImage::make(drawn.width(), drawn.height(), static_cast<size_t>(drawn.bytesPerLine()),
                                         std::move(bytes));
    ASSERT_NE(pixels, nullptr);
    TesseractOCREngine ocr;
    for (const OCRLine& line : ocr.recognizeText(*pixels)) ADD_FAILURE() << "the cover reads as \"" << line.text << "\"";
    // Drawn at all: not the cover's colour throughout.
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y) {
      for (int x = 0; x < drawn.width() && !inked; ++x) inked = drawn.pixel(x, y) != drawn.pixel(0, 0);
    }
    EXPECT_TRUE(inked) << "the button is not drawn";
  }
  leaveTheApp();
  ASSERT_TRUE(activate(browse));
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
  EXPECT_TRUE(covered(browse));
  EXPECT_TRUE(OwnWindowsWatch(folder.path()).check().mayShow) << "the daemon would read the screen: " << flagText(folder.path());

  // A click in the middle of the covered window, where the button is.
  const QPoint middle = browse.rect().center();
  QWidget* under = browse.childAt(middle);
  ASSERT_EQ(under, quit) << "under the pointer: " << (under ? under->metaObject()->className() : "nothing");
  const QPoint at = under->mapFrom(&browse, middle);
  QMouseEvent press(QEvent::MouseButtonPress, at, under->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, under->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(under, &press);
  QApplication::sendEvent(under, &release);
  EXPECT_EQ(quits, 1);
}

// Without its flag, where the daemon finding the app's lock held reads no screen while the app
// runs, the status popover's cover says in words that screen recording waits while the app runs
// and why, readable at the popover's width, above its Quit button; nothing of the screen is read
// then, those words included. Where the daemon may still read the screen (it cannot find the
// lock), the popover's cover carries no word, as every other cover.
TEST_F(WhileActive, WithoutItsFlagThePopoversCoverSaysWhyOnlyWhileTheDaemonReadsNoScreen) {
  const std::string why = "cannot write /run/user/1000/orlume/own-windows: Read-only file system";
  for (const bool lockHeld : {true, false}) {
    OwnWindowsReporter reporter(OwnWindowsReporter::Unwritable{.why = why, .appLockHeld = lockHeld}, {},
                                OwnWindowsReporter::Hold::whileActive, [] {});
    QWidget popover;
    popover.setObjectName("StatusPopover");
    popover.resize(312, 420);
    ASSERT_TRUE(activate(popover));
    ASSERT_TRUE(testing::processEventsUntil([&] { return covered(popover); }, std::chrono::seconds(5)));
    const auto* words = coverOf(popover)->findChild<QLabel*>(OwnWindowsReporter::coverWordsObjectName);
    if (!lockHeld) {
      EXPECT_EQ(words, nullptr) << "a word on a cover the daemon may read";
      EXPECT_EQ(coverOf(popover)->findChildren<QLabel*>().size(), 0);
      continue;
    }
    ASSERT_NE(words, nullptr) << "the popover's cover says nothing of why";
    EXPECT_TRUE(words->isVisible());
    EXPECT_TRUE(words->text().startsWith("Screen recording waits while Orlume runs.")) << words->text().toStdString();
    EXPECT_TRUE(words->text().contains(QString::fromStdString(why))) << words->text().toStdString();
    EXPECT_TRUE(words->text().contains("quit Orlume below and start it again")) << words->text().toStdString();
    // Whole, within the cover, and above the button that quits.
    EXPECT_GE(words->height(), words->heightForWidth(words->width()));
    EXPECT_TRUE(coverOf(popover)->rect().contains(words->geometry()));
    const auto* quit = coverOf(popover)->findChild<QPushButton*>(OwnWindowsReporter::coverQuitObjectName);
    ASSERT_NE(quit, nullptr);
    EXPECT_LE(words->geometry().bottom(), quit->geometry().top());
    popover.grab().save(QString::fromStdString((testing::artefactFolder("own-windows") / "popover-cover.png").string()));
    // Read as the daemon would read it (were it to): the words are there to be read.
    const QImage drawn = popover.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(drawn.constBits(), drawn.constBits() + drawn.sizeInBytes());
    const auto pixels = PixelImage::make(drawn.width(), drawn.height(), static_cast<size_t>(drawn.bytesPerLine()),
                                         std::move(bytes));
    ASSERT_NE(pixels, nullptr);
    std::string read;
    for (const OCRLine& line : TesseractOCREngine().recognizeText(*pixels)) read += line.text + " ";
    EXPECT_NE(read.find("recording waits"), std::string::npos) << read;

    // Any other window of the app keeps a cover without a word.
    QWidget browse;
    browse.setObjectName("BrowseWindow");
    browse.resize(400, 300);
    ASSERT_TRUE(activate(browse));
    ASSERT_TRUE(testing::processEventsUntil([&] { return covered(browse); }, std::chrono::seconds(5)));
    EXPECT_EQ(coverOf(browse)->findChildren<QLabel*>().size(), 0);
  }
}

// Where the daemon finds the app's windows by itself (X11), the flag plays no part: no cover,
// and the log says what holds.
TEST(OwnWindowsReporterTest, WithoutItsFlagWhereWindowsAreFoundByTheDaemonTheLogSaysSo) {
  testing::qtTestApplication();
  std::vector<std::string> logged;
  OwnWindowsReporter reporter(OwnWindowsReporter::Unwritable{.why = "cannot write /run/orlume/own-windows: File too large",
                                                              .appLockHeld = true,
                                                              .windowsFoundByDaemon = true},
                              [&](std::string_view line) { logged.emplace_back(line); });
  QLabel browse("meeting notes");
  browse.setObjectName("BrowseWindow");
  browse.show();
  EXPECT_EQ(browse.findChild<QWidget*>(OwnWindowsReporter::coverObjectName), nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged.front().find("finds Orlume\u2019s windows by itself"), std::string::npos) << logged.front();
  EXPECT_EQ(logged.front().find("covered"), std::string::npos) << logged.front();
}

// What the log says without a flag is what holds on the desktop: covers only where they are
// kept, the daemon's pause only while it can find the app's lock, and on X11 neither.
TEST(OwnWindowsReporterTest, WithoutItsFlagTheLogSaysWhatHoldsOnEachDesktop) {
  using Hold = OwnWindowsReporter::Hold;
  const struct {
    const char* what;
    OwnWindowsReporter::Unwritable unwritable;
    Hold hold;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
  } cases[] = {
      {"Wayland, lock held", {.why = "full", .appLockHeld = true}, Hold::whileActive,
       {"its windows stay covered", "records no screen while Orlume runs"}, {"by itself"}},
      {"Wayland, no lock", {.why = "full"}, Hold::whileActive, {"its windows stay covered"},
       {"records no screen", "by itself"}},
      {"X on a Wayland desktop, lock held", {.why = "full", .appLockHeld = true}, Hold::whileShown,
       {"records no screen while Orlume runs"}, {"covered", "by itself"}},
      {"X on a Wayland desktop, no lock", {.why = "full"}, Hold::whileShown, {"cannot tell when its windows show"},
       {"covered", "records no screen"}},
      {"X11", {.why = "full", .appLockHeld = true, .windowsFoundByDaemon = true}, Hold::whileShown, {"by itself"},
       {"covered", "records no screen"}},
  };
  for (const auto& c : cases) {
    const std::string line = OwnWindowsReporter::unwritableLogLine(c.unwritable, c.hold);
    EXPECT_NE(line.find("(full)"), std::string::npos) << c.what << ": " << line;
    for (const std::string& words : c.says) EXPECT_NE(line.find(words), std::string::npos) << c.what << ": " << line;
    for (const std::string& words : c.saysNot) EXPECT_EQ(line.find(words), std::string::npos) << c.what << ": " << line;
  }
}

}  // namespace
}  // namespace orlume::ui
