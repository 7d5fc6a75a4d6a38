#include "orlume/UI/OwnWindowsReporter.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QWindow>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QtTestApplication.hpp"
#include "orlume/AppCore/InstanceLock.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/TemporaryDirectory.hpp"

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

}  // namespace
}  // namespace orlume::ui
