#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsGate.hpp"
#include "OrlumeCore/Common/AbstractSocketLock.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kSettle = OwnWindowsWatch::defaultSettle;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file written as given and, when `locked`, held with a shared lock as a running app holds
// its flag (or, exclusively, its one-app lock), until the object goes.
class HeldFile {
 public:
  HeldFile(const fs::path& path, const std::string& text, std::optional<int> lock) {
    std::ofstream(path) << text;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock) {
      EXPECT_EQ(::flock(fd_, *lock | LOCK_NB), 0);
    }
  }
  ~HeldFile() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST(OwnWindowsFlagTest, TheWatchFollowsTheAppsWindowsAndWaitsOutTheSettleTimeAfterTheLastOneWent) {
  testing::TemporaryDirectory folder;
  OwnWindowsWatch watch(folder.path());
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(watch.check(now), (OwnWindowsVerdict{.mayShow = false})) << "no app has run";

  auto flag = std::make_unique<OwnWindowsFlag>(folder.path());
  EXPECT_EQ(contents(folder / OwnWindowsFlag::fileName), "hidden 0\n");
  EXPECT_EQ(watch.check(now), (OwnWindowsVerdict{.mayShow = false})) << "the app shows nothing yet";

  flag->shown();
  EXPECT_TRUE(watch.check(now).mayShow);
  EXPECT_TRUE(watch.check(now + 1h).mayShow) << "shown stays shown however long";

  const Clock::time_point went = now - 500ms;
  flag->hidden(went);
  EXPECT_EQ(watch.check(now), (OwnWindowsVerdict{.mayShow = true, .goneAt = went})) << "within the settle time";
  EXPECT_EQ(watch.check(went + kSettle), (OwnWindowsVerdict{.mayShow = false, .goneAt = went}));

  // A later window and its going move the moment on; an earlier moment never moves it back.
  flag->shown();
  const Clock::time_point later = now + 10s;
  flag->hidden(later);
  EXPECT_EQ(watch.check(later + kSettle), (OwnWindowsVerdict{.mayShow = false, .goneAt = later}));
  flag->hidden(went);
  EXPECT_EQ(watch.check(later + kSettle).goneAt, later);

  // The app ends having hidden everything: nothing more to wait for.
  flag.reset();
  EXPECT_EQ(watch.check(later + 1h), (OwnWindowsVerdict{.mayShow = false, .goneAt = later}));
}

TEST(OwnWindowsFlagTest, AnAppThatDiesWithAWindowShownHoldsTheScreenForTheSettleTimeFromWhenItsDeathIsSeen) {
  testing::TemporaryDirectory folder;
  OwnWindowsWatch watch(folder.path());
  auto flag = std::make_unique<OwnWindowsFlag>(folder.path());
  flag->shown();
  const Clock::time_point now = Clock::now();
  EXPECT_TRUE(watch.check(now).mayShow);
  flag.reset();  // the kernel drops its lock, as at a crash
  EXPECT_EQ(contents(folder / OwnWindowsFlag::fileName), "shown\n");
  const Clock::time_point seen = now + 3s;
  EXPECT_EQ(watch.check(seen), (OwnWindowsVerdict{.mayShow = true, .goneAt = seen}));
  EXPECT_EQ(watch.check(seen + kSettle - 1ms), (OwnWindowsVerdict{.mayShow = true, .goneAt = seen}));
  EXPECT_EQ(watch.check(seen + kSettle), (OwnWindowsVerdict{.mayShow = false, .goneAt = seen}))
      << "the moment its death was first seen holds";
}

TEST(OwnWindowsFlagTest, WhatTheFlagCannotTellHoldsTheScreen) {
  struct Case {
    const char* what;
    std::optional<std::string> flag;  // nothing: no flag file
    bool flagHeld;                     // a live app holds it
    bool appLockHeld;                  // a live app holds the one-app lock
    bool mayShowNow;
    bool mayShowAfterSettle;
  };
  const Case cases[] = {
      {"no app at all", std::nullopt, false, false, false, false},
      {"an app that quit before showing anything", "hidden 0\n", false, false, false, false},
      {"an app running without its flag", std::nullopt, false, true, true, true},
      {"a half-written line", "sho", true, true, true, true},
      {"a longer line partly written over", "shown\n56789\n", true, true, true, true},
      {"a moment that is no number", "hidden 12x\n", true, true, true, true},
      {"a negative moment", "hidden -5\n", true, true, true, true},
      {"an empty flag", "", true, true, true, true},
      {"an unreadable flag of an app that died", "sho", false, false, true, false},
      {"a moment still to come", "hidden 9000000000000000000\n", true, true, true, true},
      {"a moment of an app of an earlier boot", "hidden 9000000000000000000\n", false, false, false, false},
      // The running app could not write its flag (a full folder leaves it empty, and the app lets
      // it go), or an earlier app's flag is all there is: the app's lock tells that one runs.
      {"an empty flag the running app could not write", "", false, true, true, true},
      {"an earlier app's flag saying hidden while an app runs", "hidden 5\n", false, true, true, true},
      {"an earlier app's flag saying none shown yet while an app runs", "hidden 0\n", false, true, true, true},
      {"an earlier app's flag saying shown while an app runs", "shown browse\n", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryDirectory folder;
    std::optional<HeldFile> lock;
    if (c.appLockHeld) lock.emplace(folder / OwnWindowsFlag::appLockFileName, "", LOCK_EX);
    std::optional<HeldFile> flag;
    if (c.flag) flag.emplace(folder / OwnWindowsFlag::fileName, *c.flag, c.flagHeld ? std::optional<int>(LOCK_SH) : std::nullopt);
    OwnWindowsWatch watch(folder.path());
    const Clock::time_point now = Clock::now();
    const OwnWindowsVerdict first = watch.check(now);
    EXPECT_EQ(first.mayShow, c.mayShowNow);
    EXPECT_EQ(watch.check(now + kSettle).mayShow, c.mayShowAfterSettle);
  }
  {
    testing::TemporaryDirectory folder;
    fs::create_directory(folder / OwnWindowsFlag::fileName);
    OwnWindowsWatch watch(folder.path());
    EXPECT_TRUE(watch.check().mayShow) << "a folder where the flag should be";
  }
  for (const bool withFlag : {false, true}) {
    // A one-app lock that cannot be probed (a link, which the app never makes) tells nothing of
    // whether an app runs.
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "elsewhere") << "";
    fs::create_symlink(folder / "elsewhere", folder / OwnWindowsFlag::appLockFileName);
    if (withFlag) std::ofstream(folder / OwnWindowsFlag::fileName) << "hidden 5\n";
    OwnWindowsWatch watch(folder.path());
    const Clock::time_point now = Clock::now();
    EXPECT_TRUE(watch.check(now).mayShow);
    EXPECT_TRUE(watch.check(now + kSettle).mayShow)
        << "an app's lock that cannot be probed, " << (withFlag ? "beside a flag" : "alone");
  }
  OwnWindowsWatch nowhere(std::nullopt);
  EXPECT_TRUE(nowhere.check().mayShow) << "no folder to look in";
  EXPECT_FALSE(nowhere.check().unknownWhy.empty());
}

// An app whose runtime folder cannot hold its lock file (read-only) holds the lock's name
// instead: while it runs, whatever the folder holds or lacks (a lock file an earlier app left
// there, free now), the screen is held back.
TEST(OwnWindowsFlagTest, AnAppHoldingItsLocksNameHoldsTheScreenWhateverTheFolderHolds) {
  const struct {
    const char* what;
    bool folderMade;
    std::optional<std::string> flag;  // an earlier app's, held by nobody
    bool nameHeld;
    bool mayShow;
    // An earlier app's lock file, which nobody holds: it says nothing of the app held by name.
    bool lockFileLeft = false;
  } cases[] = {
      {"a folder the app could not make, no app", false, std::nullopt, false, false},
      {"a folder the app could not make, an app by name", false, std::nullopt, true, true},
      {"an empty folder, an app by name", true, std::nullopt, true, true},
      {"an earlier app's flag saying hidden, an app by name", true, "hidden 5\n", true, true},
      {"an earlier app's flag saying hidden, no app", true, "hidden 5\n", false, false},
      {"a free lock file left behind, an app by name", true, std::nullopt, true, true, true},
      {"a free lock file and an earlier flag left behind, an app by name", true, "hidden 5\n", true, true, true},
      {"a free lock file left behind, no app", true, std::nullopt, false, false, true},
      {"a free lock file and an earlier flag left behind, no app", true, "hidden 5\n", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryDirectory parent;
    const fs::path folder = parent / "orlume";
    if (c.folderMade) fs::create_directory(folder);
    if (c.flag) std::ofstream(folder / OwnWindowsFlag::fileName) << *c.flag;
    if (c.lockFileLeft) std::ofstream(folder / OwnWindowsFlag::appLockFileName) << "";
    std::optional<AbstractSocketLock> name;
    if (c.nameHeld) name = AbstractSocketLock::tryAcquire(OwnWindowsFlag::appLockName(folder));
    ASSERT_EQ(name.has_value(), c.nameHeld);
    OwnWindowsWatch watch(folder);
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(watch.check(now).mayShow, c.mayShow);
    EXPECT_EQ(watch.check(now + kSettle).mayShow, c.mayShow);
    // Another session's folder is another name: its app holds nothing back here.
    EXPECT_NE(OwnWindowsFlag::appLockName(folder), OwnWindowsFlag::appLockName(parent / "other" / "orlume"));
  }
}

// An app whose folder is full when it starts: the flag is made but cannot be written, and the
// app runs on without it. While that app runs the screen is held back; once it has gone, the
// screen is read again after the settle time.
TEST(OwnWindowsFlagTest, AFlagTheAppCannotWriteAtStartHoldsTheScreenWhileTheAppRuns) {
  testing::TemporaryDirectory folder;
  const Clock::time_point start = Clock::now();
  OwnWindowsWatch watch(folder.path());
  {
    HeldFile lock(folder / OwnWindowsFlag::appLockFileName, "", LOCK_EX);
    {
      const testing::FileSizeLimit full(0);
      EXPECT_THROW(OwnWindowsFlag flag(folder.path()), std::system_error);
    }
    ASSERT_TRUE(fs::exists(folder / OwnWindowsFlag::fileName));
    EXPECT_EQ(contents(folder / OwnWindowsFlag::fileName), "");
    const OwnWindowsVerdict verdict = watch.check(start);
    EXPECT_TRUE(verdict.mayShow);
    EXPECT_NE(verdict.unknownWhy, "");
    EXPECT_TRUE(watch.check(start + kSettle + 1h).mayShow) << "however long it runs";
  }
  watch.check(start + 2h);  // its end is seen
  EXPECT_FALSE(watch.check(start + 2h + kSettle).mayShow) << "the app has gone";
}

// The app names the windows it shows; the watch hands the names on and takes any other line
// for one it cannot read, which holds the screen all the same.
TEST(OwnWindowsFlagTest, TheFlagNamesTheWindowsThatShowAndALineOfNoSuchNamesIsUnreadable) {
  testing::TemporaryDirectory folder;
  OwnWindowsFlag flag(folder.path());
  OwnWindowsWatch watch(folder.path());
  flag.shown({"browse", "popover"});
  EXPECT_EQ(contents(folder / OwnWindowsFlag::fileName), "shown browse,popover\n");
  EXPECT_EQ(watch.check(), (OwnWindowsVerdict{.mayShow = true, .windows = {"browse", "popover"}}));
  for (const std::string bad : {"", "Browse", "two words", "browse,recall", "setup\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(flag.shown({"browse", bad}), std::invalid_argument);
    EXPECT_EQ(contents(folder / OwnWindowsFlag::fileName), "shown browse,popover\n") << "left as it was";
  }

  struct Case {
    const char* line;
    std::vector<std::string> windows;  // none for a line that cannot be read
    bool readable;
  };
  const Case cases[] = {
      {"shown\n", {}, true},
      {"shown settings\n", {"settings"}, true},
      {"shown browse,moment,recall\n", {"browse", "moment", "recall"}, true},
      {"shown \n", {}, false},
      {"shown browse,\n", {}, false},
      {"shown ,browse\n", {}, false},
      {"shown browse,,recall\n", {}, false},
      {"shownbrowse\n", {}, false},
      {"shown  browse\n", {}, false},
      {"shown Browse\n", {}, false},
      {"shown browse", {}, false},
      {"shown browse\nshown\n", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::TemporaryDirectory other;
    HeldFile held(other / OwnWindowsFlag::fileName, c.line, LOCK_SH);
    const OwnWindowsVerdict verdict = OwnWindowsWatch(other.path()).check();
    EXPECT_TRUE(verdict.mayShow);
    EXPECT_EQ(verdict.windows, c.windows);
    EXPECT_EQ(verdict.unknownWhy.empty(), c.readable) << verdict.unknownWhy;
  }
}

// From the first check that finds the screen held back to the first that finds it free: one
// pause, with the windows the flag names as they change, logged at its start and at its end
// with its length.
TEST(OwnWindowsFlagTest, ThePauseTheAppsWindowsMakeIsToldAndLoggedAtItsStartAndItsEnd) {
  testing::TemporaryDirectory folder;
  std::vector<std::string> lines;
  int64_t wallclock = 1'000'000'000'000;
  OwnWindowsWatch watch(folder.path(), OwnWindowsWatch::Options{.log = [&](std::string_view line) { lines.emplace_back(line); },
                                                                 .wallclockNow = [&] { return wallclock; }});
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(watch.pause(start), std::nullopt) << "no app";
  OwnWindowsFlag flag(folder.path());
  EXPECT_EQ(watch.pause(start), std::nullopt) << "nothing shown yet";
  EXPECT_TRUE(lines.empty());

  flag.shown({"browse"});
  const int64_t since = wallclock;
  EXPECT_EQ(watch.pause(start), (OwnWindowsPause{.sinceNs = since, .windows = {"browse"}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "screen: held back while Orlume\u2019s browse window is the active window");

  wallclock += 60'000'000'000;
  flag.shown({"browse", "settings"});
  EXPECT_EQ(watch.check(start + 60s).windows, (std::vector<std::string>{"browse", "settings"}));
  EXPECT_EQ(watch.pause(start + 61s), (OwnWindowsPause{.sinceNs = since, .windows = {"browse", "settings"}}))
      << "the same pause, begun when it began";
  // A window that joins the pause is named when it comes, and at the pause's end with the rest.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "screen: still held back, now while one of Orlume\u2019s browse window and settings window is the active window");
  flag.shown({"settings"});
  EXPECT_EQ(watch.pause(start + 62s), (OwnWindowsPause{.sinceNs = since, .windows = {"settings"}}));
  EXPECT_EQ(lines.size(), 2u) << "a window that went is no news";
  flag.hidden(start + 250s - kSettle);
  EXPECT_EQ(watch.pause(start + 250s - 1ms), (OwnWindowsPause{.sinceNs = since, .windows = {"settings"}}))
      << "the screen waits out the settle time for the windows that went";
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(watch.pause(start + 250s), std::nullopt);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "screen: recorded again after 4m 10s held back by Orlume\u2019s browse window and settings window");
  EXPECT_EQ(watch.pause(start + 300s), std::nullopt);
  EXPECT_EQ(lines.size(), 3u) << "one end for one pause";

  // A flag that cannot be read holds the screen without naming a window, and says why.
  wallclock += 600'000'000'000;
  HeldFile garbled(folder / OwnWindowsFlag::fileName, "sho", std::nullopt);
  EXPECT_EQ(watch.pause(start + 400s), (OwnWindowsPause{.sinceNs = wallclock}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "screen: held back while Orlume runs, since its flag cannot tell whether a window of Orlume is the "
                      "active one (the flag cannot be read)");
}

// A pause no window named (an app that ran its whole run without a flag) ends saying why it
// was: never "by Orlume's windows" that the flag never named. A pause that had both says both.
TEST(OwnWindowsFlagTest, APauseTheFlagCouldNotTellEndsWithItsRealReason) {
  testing::TemporaryDirectory folder;
  std::vector<std::string> lines;
  OwnWindowsWatch watch(folder.path(), OwnWindowsWatch::Options{.log = [&](std::string_view line) { lines.emplace_back(line); },
                                                                 .wallclockNow = [] { return int64_t{1'000'000'000'000}; }});
  const Clock::time_point start = Clock::now();
  {
    HeldFile appLock(folder / OwnWindowsFlag::appLockFileName, "", LOCK_EX);
    ASSERT_TRUE(watch.pause(start).has_value());
    EXPECT_TRUE(watch.pause(start + 30min).has_value());
  }
  EXPECT_EQ(watch.pause(start + 31min), std::nullopt) << "the app ended";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "screen: held back while Orlume runs, since its flag cannot tell whether a window of Orlume is the "
                      "active one (the app runs without its flag)");
  EXPECT_EQ(lines[1], "screen: recorded again after 31m 00s held back while Orlume ran and its flag could not tell "
                      "whether a window of Orlume was the active one (the app runs without its flag)");

  lines.clear();
  {
    OwnWindowsFlag flag(folder.path());
    flag.shown({"settings"});
    ASSERT_TRUE(watch.pause(start + 40min).has_value());
    {
      HeldFile garbled(folder / OwnWindowsFlag::fileName, "sho", std::nullopt);
      EXPECT_TRUE(watch.pause(start + 41min).has_value());
    }
    fs::remove(folder / OwnWindowsFlag::fileName);
  }
  EXPECT_EQ(watch.pause(start + 42min), std::nullopt);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "screen: recorded again after 2m 00s held back by Orlume\u2019s settings window, and while "
                          "Orlume ran and its flag could not tell whether a window of Orlume was the active one (the "
                          "flag cannot be read)");
}

// Over a screen the desktop does not share (the share dialog never answered), the app's windows
// hold nothing back: no pause is told or logged, and one under way ends when the sharing does.
TEST(OwnWindowsFlagTest, WindowsOverAScreenThatIsNotSharedHoldNothingBack) {
  testing::TemporaryDirectory folder;
  std::vector<std::string> lines;
  std::atomic<bool> shared{false};
  OwnWindowsWatch watch(folder.path(),
                        OwnWindowsWatch::Options{.log = [&](std::string_view line) { lines.emplace_back(line); },
                                                 .wallclockNow = [] { return int64_t{1'000'000'000'000}; },
                                                 .screenShared = [&] { return shared.load(); }});
  const Clock::time_point start = Clock::now();
  OwnWindowsFlag flag(folder.path());
  flag.shown({"setup"});
  EXPECT_TRUE(watch.check(start).mayShow) << "a grab is still refused while a window shows";
  EXPECT_EQ(watch.pause(start + 1s), std::nullopt);
  EXPECT_TRUE(lines.empty());

  shared = true;
  ASSERT_TRUE(watch.pause(start + 2s).has_value());
  shared = false;
  EXPECT_EQ(watch.pause(start + 170s), std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "screen: no longer held back by Orlume\u2019s setup window after 2m 48s \u2014 the screen is not "
                      "shared now");
  EXPECT_EQ(watch.pause(start + 200s), std::nullopt);
  EXPECT_EQ(lines.size(), 2u);
}

// ---- the gate around a grab ----

struct GateFixture {
  testing::TemporaryDirectory folder;
  OwnWindowsFlag flag{folder.path()};
  std::shared_ptr<OwnWindowsWatch> watch = std::make_shared<OwnWindowsWatch>(folder.path());
  Clock::time_point arrival = Clock::now();
  std::function<void()> duringGrab;
  int grabs = 0;

  OwnWindowsGate gate() {
    return OwnWindowsGate(
        [this](uint32_t, Clock::time_point& arrivedAt) {
          ++grabs;
          if (duringGrab) duringGrab();
          arrivedAt = arrival;
          return FramePixels{PixelImage::filled(4, 4, 1, 2, 3)};
        },
        watch);
  }
};

TEST(OwnWindowsGateTest, HandsOnOnlyAFrameTakenWhileNoWindowShowedAndPaintedAfterTheLastOneWent) {
  struct Case {
    const char* what;
    std::function<void(GateFixture&)> arrange;
    bool handedOn;
    int grabs;
  };
  const Case cases[] = {
      {"no window has shown", [](GateFixture&) {}, true, 1},
      {"a window shows", [](GateFixture& f) { f.flag.shown(); }, false, 0},
      {"a window went less than the settle time ago", [](GateFixture& f) { f.flag.hidden(Clock::now() - 100ms); },
       false, 0},
      {"a frame painted after the window went",
       [](GateFixture& f) {
         f.flag.hidden(Clock::now() - kSettle - 1s);
         f.arrival = Clock::now() - kSettle;
       },
       true, 1},
      {"the newest frame is from before the window went",
       [](GateFixture& f) {
         f.arrival = Clock::now() - kSettle - 2s;
         f.flag.hidden(Clock::now() - kSettle - 1s);
       },
       false, 1},
      {"a frame from the very moment the window went",
       [](GateFixture& f) {
         const Clock::time_point went = Clock::now() - kSettle - 1s;
         f.flag.hidden(went);
         f.arrival = went;
       },
       false, 1},
      {"a window shows while the frame is taken", [](GateFixture& f) { f.duringGrab = [&f] { f.flag.shown(); }; },
       false, 1},
      {"a window shows and goes again while the frame is taken",
       [](GateFixture& f) {
         f.duringGrab = [&f] {
           f.flag.shown();
           f.flag.hidden(Clock::now() - kSettle - 1s);
         };
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GateFixture f;
    c.arrange(f);
    OwnWindowsGate gate = f.gate();
    if (c.handedOn) {
      EXPECT_EQ(gate.grab(1).width(), 4);
    } else {
      EXPECT_THROW(gate.grab(1), OwnWindowsMayShow);
    }
    EXPECT_EQ(f.grabs, c.grabs);
  }
}

}  // namespace
}  // namespace orlume
