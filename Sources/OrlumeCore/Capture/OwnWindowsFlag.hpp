// Whether the app shows a window, told by the app itself through a small file in the user's
// private runtime folder, for the daemon on a Wayland session: there no program can tell where
// another's windows lie, so the screen is not read while any window of the app shows, and the
// desktop's accessibility setting (off by default on some desktops) must play no part in that.
//
// The app (OwnWindowsFlag) writes "shown" while a window of it holds the screen back (on
// Wayland: while one of them is the active window; the others show a cover meanwhile) and
// "hidden <t>" once none does, t being the steady clock's reading then (the system-wide monotonic
// clock, the same in every process of the machine); "hidden 0" when none has held it yet. "shown"
// may name the windows that show, "shown browse,popover": lower-case words joined by commas,
// rewritten as windows come and go (an app that names none writes "shown" alone). It
// holds a shared lock on the file for its whole life: the kernel drops the lock when the app
// ends, however it ends, so a flag whose writer died is told from a live one without any clock.
//
// The daemon (OwnWindowsWatch) reads the file at every check. What it cannot tell (a file it
// cannot read or parse, one another user owns, an app that runs without a flag or with one it
// does not hold, as an app whose folder was full when it started leaves it) counts as a window
// that may show. A window counts as showing until `settle` after it went away, so that
// the compositor has painted the screen without it before the screen is read again. It also
// keeps the pause the app's windows make (from the first check that found the screen held back to
// the first that found it free), logs its start, each window that joins it and its end with its
// length and every window that held it, and tells it. A screen that is not shared is held back
// by nothing: no pause begins then, and one under way ends when the sharing does.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Observability/OwnWindowsPause.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class OwnWindowsFlag {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr const char* fileName = "own-windows";
  // The app's one-app lock beside it (held while an app runs).
  static constexpr const char* appLockFileName = "app.lock";
  // Where the folder cannot hold that lock (read-only, say), the app holds instead a name in the
  // abstract socket namespace (AbstractSocketLock), made of the user's id and the folder's path so
  // that each user and each session has its own; and it listens for later launches on another
  // such name. Without the leading NUL.
  static std::string appLockName(const std::filesystem::path& folder);
  static std::string appSocketName(const std::filesystem::path& folder);

  // The app's private runtime folder: $XDG_RUNTIME_DIR/orlume, or without a runtime folder
  // "tmp" inside the app's data folder. Throws what XdgDirectories throws.
  static std::filesystem::path folder(const XdgDirectories& directories);

  // Creates the flag in `folder` (0600), takes its shared lock and writes "hidden 0". Throws
  // std::system_error when it cannot.
  explicit OwnWindowsFlag(const std::filesystem::path& folder);
  ~OwnWindowsFlag();
  OwnWindowsFlag(const OwnWindowsFlag&) = delete;
  OwnWindowsFlag& operator=(const OwnWindowsFlag&) = delete;

  // Before a window shows, and again whenever the windows shown change: `windows` names them
  // (words of lower-case letters), empty when none has a name. Throws std::invalid_argument for
  // a name that is no such word, std::system_error when the file cannot be written (it is
  // left empty then, which the daemon cannot read and so holds the screen back).
  void shown(const std::vector<std::string>& windows = {});
  // After the last window went away, at `at`. Throws std::system_error.
  void hidden(Clock::time_point at = Clock::now());

 private:
  void write(const std::string& line);
  int fd_ = -1;
  std::filesystem::path path_;
};

// The daemon's reading of the flag at one moment.
struct OwnWindowsVerdict {
  // A window of the app shows, may show (the flag cannot tell) or went away less than the
  // settle time ago: the screen is not read.
  bool mayShow = true;
  // When the app's windows last went away; nothing when none has shown since the app (or the
  // watch) began. A frame the compositor delivered before this may still show one.
  std::optional<std::chrono::steady_clock::time_point> goneAt{};
  // Why the flag cannot tell, for the log; empty when it can.
  std::string unknownWhy{};
  // The windows the flag names as shown; empty when it names none or says none shows.
  std::vector<std::string> windows{};

  bool operator==(const OwnWindowsVerdict&) const = default;
};

class OwnWindowsWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds defaultSettle{2000};

  using Log = std::function<void(std::string_view)>;

  struct Options {
    std::chrono::milliseconds settle = defaultSettle;
    Log log{};  // the start and the end of each pause
    std::function<int64_t()> wallclockNow = [] { return CaptureClock::wallclockNanosNow(); };
    // Whether the desktop shares the screen with the daemon now; empty: always. Asked at each
    // check, outside the watch's lock; must not call back into the watch.
    std::function<bool()> screenShared{};
  };

  // `folder`: the app's runtime folder (OwnWindowsFlag::folder); nothing: it cannot be told, so
  // every check answers that a window may show.
  explicit OwnWindowsWatch(std::optional<std::filesystem::path> folder, std::chrono::milliseconds settle = defaultSettle);
  OwnWindowsWatch(std::optional<std::filesystem::path> folder, Options options);
  // The watch of this user's app (XdgDirectories of the environment).
  static std::shared_ptr<OwnWindowsWatch> forUser(Log log = {}, std::function<bool()> screenShared = {});

  // Reads the flag now. Never throws; never waits on anything but the file system. Thread-safe.
  OwnWindowsVerdict check(Clock::time_point now = Clock::now());
  // Checks now and tells the pause the app's windows make, if they hold the screen back.
  std::optional<OwnWindowsPause> pause(Clock::time_point now = Clock::now());

 private:
  struct Seen;
  Seen read() const;
  // `told`: the verdict's windows are what the flag says shows now.
  // `shared`: the screen is shared now.
  void followPauseLocked(const OwnWindowsVerdict& verdict, Clock::time_point now, bool told,
                         bool shared);  // needs mu_

  const std::optional<std::filesystem::path> folder_;
  const std::chrono::milliseconds settle_;
  const Log log_;
  const std::function<int64_t()> wallclockNow_;
  const std::function<bool()> screenShared_;
  std::mutex mu_;
  // The first check that found that app gone with a window shown.
  std::optional<Clock::time_point> deathSeenAt_;     // guarded by mu_
  // The latest disappearance known: frames older than it are not trusted, and the screen waits
  // out the settle time from `settleFrom_`. Only ever moves forward.
  std::optional<Clock::time_point> goneAt_;          // guarded by mu_
  std::optional<Clock::time_point> settleFrom_;      // guarded by mu_
  // The pause under way: its start on the steady clock, and what readiness tells of it.
  std::optional<Clock::time_point> pausedAt_;        // guarded by mu_
  std::optional<OwnWindowsPause> pause_;             // guarded by mu_
  // Every window the flag named while the pause lasted, in the order they came.
  std::vector<std::string> heldBy_;                  // guarded by mu_
  // Every reason the flag could not tell while the pause lasted, in the order they came.
  std::vector<std::string> heldUntold_;              // guarded by mu_
};

// A grab refused because a window of the app shows, may show, or showed while the frame was
// taken: the frame is not handed on and the screen counts as excluded for the cycle.
class OwnWindowsMayShow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orlume
