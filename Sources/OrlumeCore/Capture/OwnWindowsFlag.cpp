#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "OrlumeCore/Common/AbstractSocketLock.hpp"
#include "OrlumeCore/Common/FileDescriptor.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShown = "shown";
constexpr std::string_view kHidden = "hidden ";

bool isWindowName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The names of "shown a,b": `text` is what follows "shown", line feed excluded. Nothing when it
// is no such list.
std::optional<std::vector<std::string>> shownWindows(std::string_view text) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  if (text.front() != ' ') return std::nullopt;
  text.remove_prefix(1);
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    if (!isWindowName(name)) return std::nullopt;
    names.emplace_back(name);
    if (comma == std::string_view::npos) return names;
    text.remove_prefix(comma + 1);
  }
}

std::system_error failure(const std::string& what, const fs::path& path) {
  return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

int64_t ticks(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

namespace {

// The user's id and a 64-bit FNV-1a digest of the folder's path, in hexadecimal: short enough for
// any path, the same in every process that names the same folder.
std::string nameFor(std::string_view kind, const fs::path& folder) {
  uint64_t digest = 0xcbf29ce484222325ULL;
  for (const unsigned char c : folder.string()) {
    digest ^= c;
    digest *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return "cc.zunt.orlume." + std::string(kind) + "." + std::to_string(::geteuid()) + "." + hex;
}

}  // namespace

std::string OwnWindowsFlag::appLockName(const fs::path& folder) { return nameFor("app", folder); }

std::string OwnWindowsFlag::appSocketName(const fs::path& folder) { return nameFor("socket", folder); }

fs::path OwnWindowsFlag::folder(const XdgDirectories& directories) {
  const auto runtime = directories.runtimeDir();
  return runtime ? *runtime / "orlume" : directories.dataHome() / "cc.zunt.orlume" / "tmp";
}

OwnWindowsFlag::OwnWindowsFlag(const fs::path& folder) : path_(folder / fileName) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw failure("cannot open", path_);
  // Shared: a daemon probing whether the app lives takes it exclusively for an instant, and
  // waiting that instant out here is harmless.
  if (::flock(fd_, LOCK_SH) != 0) {
    const auto error = failure("cannot lock", path_);
    ::close(fd_);
    throw error;
  }
  try {
    write(std::string(kHidden) + "0\n");
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

OwnWindowsFlag::~OwnWindowsFlag() {
  if (fd_ >= 0) ::close(fd_);
}

void OwnWindowsFlag::shown(const std::vector<std::string>& windows) {
  std::string line(kShown);
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!isWindowName(windows[i])) throw std::invalid_argument("no window name: \"" + windows[i] + "\"");
    line += (i == 0 ? " " : ",") + windows[i];
  }
  try {
    write(line + "\n");
  } catch (...) {
    // A flag left saying "hidden" would let the screen be read under the window. An empty flag
    // cannot be read, so the daemon holds the screen back, and it stays in place with its lock for
    // the next write to put right; shrinking a file needs no room. Should even that fail, without
    // the flag the daemon finds the app's lock held and holds the screen back all the same.
    if (::ftruncate(fd_, 0) != 0) ::unlink(path_.c_str());
    throw;
  }
}

void OwnWindowsFlag::hidden(Clock::time_point at) {
  // 0 means "none shown yet"; a real moment never reads as that.
  write(std::string(kHidden) + std::to_string(std::max<int64_t>(1, ticks(at))) + "\n");
}

void OwnWindowsFlag::write(const std::string& line) {
  // In place, never by renaming a new file over it: the lock belongs to this file. A reader that
  // meets a half-written line cannot parse it and holds the screen back.
  if (::pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      ::ftruncate(fd_, static_cast<off_t>(line.size())) != 0) {
    throw failure("cannot write", path_);
  }
}

struct OwnWindowsWatch::Seen {
  enum class Kind { noApp, shown, hidden, gone, unknown };
  Kind kind = Kind::unknown;
  int64_t hiddenAt = 0;  // for hidden: the app's moment, 0 when none has shown
  std::string why;       // for unknown
  bool alive = false;    // for hidden: its writer still runs
  std::vector<std::string> windows{};  // for shown
};

OwnWindowsWatch::OwnWindowsWatch(std::optional<fs::path> folder, std::chrono::milliseconds settle)
    : OwnWindowsWatch(std::move(folder), Options{.settle = settle}) {}

OwnWindowsWatch::OwnWindowsWatch(std::optional<fs::path> folder, Options options)
    : folder_(std::move(folder)),
      settle_(options.settle),
      log_(std::move(options.log)),
      wallclockNow_(std::move(options.wallclockNow)),
      screenShared_(std::move(options.screenShared)) {}

std::shared_ptr<OwnWindowsWatch> OwnWindowsWatch::forUser(Log log, std::function<bool()> screenShared) {
  std::optional<fs::path> folder;
  try {
    folder = OwnWindowsFlag::folder(XdgDirectories());
  } catch (const std::exception&) {
    // No folder can be named: every check says a window may show.
  }
  return std::make_shared<OwnWindowsWatch>(std::move(folder),
                                           Options{.log = std::move(log), .screenShared = std::move(screenShared)});
}

OwnWindowsWatch::Seen OwnWindowsWatch::read() const {
  using Kind = Seen::Kind;
  if (!folder_) return {Kind::unknown, 0, "no runtime folder"};
  const fs::path path = *folder_ / OwnWindowsFlag::fileName;
  // Whether an app runs now, by its one-app lock: nothing when that cannot be told. An app whose
  // folder could not hold the lock file holds the lock's name instead.
  const auto appRuns = [&]() -> std::optional<bool> {
    const FileDescriptor lock(::open((*folder_ / OwnWindowsFlag::appLockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0 && errno != ENOENT) return std::nullopt;
    if (lock.get() >= 0 && ::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK ? std::optional<bool>(true) : std::nullopt;
    }
    return AbstractSocketLock::isHeld(OwnWindowsFlag::appLockName(*folder_));
  };
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno != ENOENT) return {Kind::unknown, 0, "cannot open the flag: " + std::generic_category().message(errno)};
    // No flag: no app has run in this session, unless one runs without telling its windows.
    const auto runs = appRuns();
    if (!runs) return {Kind::unknown, 0, "cannot open the app's lock"};
    if (!*runs) return {Kind::noApp, 0, ""};
    return {Kind::unknown, 0, "the app runs without its flag"};
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return {Kind::unknown, 0, "the flag is not the user's own file"};
  }
  bool alive = false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return {Kind::unknown, 0, "cannot probe the flag's lock"};
    alive = true;
  }
  char buffer[256];
  const ssize_t length = ::pread(file.get(), buffer, sizeof buffer, 0);
  const std::string_view text(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  std::optional<int64_t> hiddenAt;
  if (text.size() > kHidden.size() && text.starts_with(kHidden) && text.back() == '\n') {
    const std::string_view number = text.substr(kHidden.size(), text.size() - kHidden.size() - 1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc() && end == number.data() + number.size() && value >= 0) hiddenAt = value;
  }
  if (!alive) {
    // A flag nobody holds is an earlier app's, or one the running app could not write (a full
    // folder leaves it empty and lets it go): only an app that runs no more took its windows
    // with it.
    const auto runs = appRuns();
    if (!runs) return {Kind::unknown, 0, "cannot probe the app's lock"};
    if (*runs) return {Kind::unknown, 0, "the app runs without a flag it writes"};
  }
  if (hiddenAt) return {Kind::hidden, *hiddenAt, "", alive};
  if (!alive) return {Kind::gone, 0, ""};  // whatever it last said, its windows went with it
  if (text.starts_with(kShown) && text.size() < sizeof buffer && text.back() == '\n') {
    if (auto windows = shownWindows(text.substr(kShown.size(), text.size() - kShown.size() - 1))) {
      return {Kind::shown, 0, "", true, std::move(*windows)};
    }
  }
  return {Kind::unknown, 0, "the flag cannot be read"};
}

OwnWindowsVerdict OwnWindowsWatch::check(Clock::time_point now) {
  const Seen seen = read();
  const bool shared = !screenShared_ || screenShared_();
  std::lock_guard lock(mu_);
  const auto moveOn = [this](Clock::time_point framesAfter, Clock::time_point settleFrom) {
    if (!goneAt_ || *goneAt_ < framesAfter) goneAt_ = framesAfter;
    if (!settleFrom_ || *settleFrom_ < settleFrom) settleFrom_ = settleFrom;
  };
  OwnWindowsVerdict verdict;
  // Which windows the flag says show now; nothing while it tells none (they went, or it cannot
  // be read).
  const auto told = [&](std::vector<std::string> windows) {
    verdict.windows = std::move(windows);
    followPauseLocked(verdict, now, true, shared);
    return verdict;
  };
  switch (seen.kind) {
    case Seen::Kind::noApp:
      break;
    case Seen::Kind::shown:
      deathSeenAt_.reset();
      verdict.mayShow = true;
      verdict.goneAt = goneAt_;
      return told(seen.windows);
    case Seen::Kind::hidden:
      deathSeenAt_.reset();
      if (seen.hiddenAt > 0) {
        const Clock::time_point at{std::chrono::nanoseconds(seen.hiddenAt)};
        if (at <= now) {
          moveOn(at, at);
        } else if (seen.alive) {
          // A moment still to come is no moment a running app wrote.
          verdict.mayShow = true;
          verdict.goneAt = goneAt_;
          verdict.unknownWhy = "the flag's moment lies ahead";
          return told({});
        }
        // One left by an app of an earlier boot (the clock began again since): it says nothing.
      }
      break;
    case Seen::Kind::gone:
      // It died with a window shown, at some moment before its death was first seen; the
      // compositor took the window away after that. Only what came after the first sight of its
      // death is trusted: a quiet screen is read again at its next change.
      if (!deathSeenAt_) deathSeenAt_ = now;
      moveOn(*deathSeenAt_, *deathSeenAt_);
      break;
    case Seen::Kind::unknown:
      verdict.mayShow = true;
      verdict.goneAt = goneAt_;
      verdict.unknownWhy = seen.why;
      return told({});
  }
  verdict.goneAt = goneAt_;
  verdict.mayShow = settleFrom_ && now < *settleFrom_ + settle_;
  followPauseLocked(verdict, now, false, shared);
  return verdict;
}

std::optional<OwnWindowsPause> OwnWindowsWatch::pause(Clock::time_point now) {
  check(now);
  std::lock_guard lock(mu_);
  return pause_;
}

void OwnWindowsWatch::followPauseLocked(const OwnWindowsVerdict& verdict, Clock::time_point now, bool told,
                                        bool shared) {
  const auto lengthSoFar = [&] {
    return OwnWindowsPause::length(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *pausedAt_).count());
  };
  const auto end = [&] {
    pause_.reset();
    pausedAt_.reset();
    heldBy_.clear();
    heldUntold_.clear();
  };
  const auto keepUntold = [&] {
    if (verdict.unknownWhy.empty()) return;
    if (std::find(heldUntold_.begin(), heldUntold_.end(), verdict.unknownWhy) == heldUntold_.end()) {
      heldUntold_.push_back(verdict.unknownWhy);
    }
  };
  // What held the screen back, as the pause's end says it: the windows the flag named, and
  // whatever kept it from telling (a whole run without a flag names no window at all).
  const auto heldBy = [&] {
    std::string words;
    if (!heldBy_.empty() || heldUntold_.empty()) words = "by " + OwnWindowsPause::windowsWords(heldBy_);
    if (!heldUntold_.empty()) {
      std::string reasons;
      for (const std::string& why : heldUntold_) reasons += (reasons.empty() ? "" : "; ") + why;
      words += (words.empty() ? "" : ", and ") +
               std::string("while Orlume ran and its flag could not tell whether a window of Orlume was the "
                           "active one (") +
               reasons + ")";
    }
    return words;
  };
  // Windows that show over a screen the desktop does not share hold nothing back: the screen
  // would not be recorded with them gone either.
  if (!shared) {
    if (pause_ && log_) {
      log_("screen: no longer held back " + heldBy() + " after " + lengthSoFar() +
           " \u2014 the screen is not shared now");
    }
    if (pause_) end();
    return;
  }
  if (verdict.mayShow && !pause_) {
    pausedAt_ = now;
    pause_ = OwnWindowsPause{.sinceNs = wallclockNow_(), .windows = verdict.windows};
    heldBy_ = verdict.windows;
    keepUntold();
    if (log_) {
      // Without a readable flag nothing says whether a window of the app is active, only that
      // one might be: the line says that much.
      log_(verdict.unknownWhy.empty()
               ? "screen: held back while " + pause_->whileActive()
               : "screen: held back while Orlume runs, since its flag cannot tell whether a window of Orlume is "
                 "the active one (" + verdict.unknownWhy + ")");
    }
  } else if (verdict.mayShow) {
    // The windows that went keep their names until the screen is read again.
    if (!told) return;
    keepUntold();
    pause_->windows = verdict.windows;
    bool joined = false;
    for (const std::string& window : verdict.windows) {
      if (std::find(heldBy_.begin(), heldBy_.end(), window) != heldBy_.end()) continue;
      heldBy_.push_back(window);
      joined = true;
    }
    if (joined && log_) log_("screen: still held back, now while " + pause_->whileActive());
  } else if (pause_) {
    if (log_) {
      log_("screen: recorded again after " + lengthSoFar() + " held back " + heldBy());
    }
    end();
  }
}

}  // namespace orlume
