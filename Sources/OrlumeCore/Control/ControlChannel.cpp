#include "OrlumeCore/Control/ControlChannel.hpp"

#include "OrlumeCore/Common/FileDescriptor.hpp"
#include "OrlumeCore/Storage/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

using Code = ControlChannel::Error::Code;


fs::path databaseFolder(const XdgDirectories& directories) {
  try {
    return OrlumeStore::defaultDatabaseURL(directories).parent_path();
  } catch (const std::exception& error) {
    throw ControlChannel::Error(Code::databaseFolderUnavailable,
                                std::string("control: cannot locate the database folder: ") + error.what());
  }
}

void createFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw ControlChannel::Error(Code::createFolderFailed,
                                "control: cannot create folder " + folder.string() + ": " + error.message());
  }
}

bool somethingExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Readers see either no file under `name` or all of `bytes` (written privately, synced, renamed
// into place; a hidden temporary name that no listing takes for a command).
void writeAtomically(const fs::path& folder, const std::string& name, const std::string& bytes) {
  try {
    AtomicFile::writeText(folder / name, bytes, 0600);
  } catch (const fs::filesystem_error& error) {
    throw ControlChannel::Error(Code::writeFailed, "control: cannot write " + (folder / name).string() + ": " +
                                                       error.code().message());
  }
}

// Eight upper-case hex digits from 32 random bits, as the first group of a random UUID's text.
std::string randomTag() {
  std::array<unsigned char, 4> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw ControlChannel::Error(Code::writeFailed, "control: the random source failed");
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string tag;
  for (const unsigned char byte : bytes) {
    tag.push_back(digits[byte >> 4]);
    tag.push_back(digits[byte & 0x0f]);
  }
  return tag;
}

// The whole content of a regular file of at most `limit` bytes; nothing for anything else (a
// folder, a pipe or device, a file that cannot be opened or that is larger than the limit).
// Never blocks on a pipe and never holds more than limit + 1 bytes.
std::optional<std::string> readSmallFile(const fs::path& path, size_t limit) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content;
  std::array<char, 16384> chunk{};
  for (;;) {
    const ssize_t result = ::read(fd.get(), chunk.data(), chunk.size());
    if (result < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (result == 0) return content;
    if (content.size() + static_cast<size_t>(result) > limit) return std::nullopt;
    content.append(chunk.data(), static_cast<size_t>(result));
  }
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ControlChannel::Clock ControlChannel::defaultClock() {
  return [] { return CaptureClock::wallclockNanosNow(); };
}

fs::path ControlChannel::directoryURL(const XdgDirectories& directories) {
  return databaseFolder(directories) / directoryName;
}

fs::path ControlChannel::pauseFlagURL(const XdgDirectories& directories) {
  return directoryURL(directories) / pausedFlagName;
}

fs::path ControlChannel::drainFlagURL(const XdgDirectories& directories) {
  return directoryURL(directories) / drainFlagName;
}

fs::path ControlChannel::commandsDirectoryURL(const XdgDirectories& directories) {
  return directoryURL(directories) / commandsDirectoryName;
}

bool ControlChannel::flagIsOn(const std::function<fs::path()>& locate) noexcept {
  try {
    return somethingExists(locate());
  } catch (...) {
    return false;
  }
}

bool ControlChannel::isPaused(const XdgDirectories& directories) noexcept {
  return flagIsOn([&] { return pauseFlagURL(directories); });
}

std::optional<bool> ControlChannel::readPauseFlag(const XdgDirectories& directories) noexcept {
  try {
    struct stat info {};
    if (::lstat(pauseFlagURL(directories).c_str(), &info) == 0) return true;
    // Only a plain "no such entry" says the user did not pause; a folder that cannot be
    // searched, a link loop or an I/O error says nothing.
    if (errno == ENOENT) return false;
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool ControlChannel::isDraining(const XdgDirectories& directories) noexcept {
  return flagIsOn([&] { return drainFlagURL(directories); });
}

void ControlChannel::setPaused(bool on, const XdgDirectories& directories) {
  setFlag(pauseFlagURL(directories), on);
}

void ControlChannel::setDraining(bool on, const XdgDirectories& directories) {
  setFlag(drainFlagURL(directories), on);
}

void ControlChannel::setFlag(const fs::path& url, bool on) {
  if (on) {
    createFolder(url.parent_path());
    if (somethingExists(url)) return;
    writeAtomically(url.parent_path(), url.filename().string(), std::string());
    return;
  }
  if (!somethingExists(url)) return;
  std::error_code error;
  fs::remove(url, error);
  if (error) {
    throw Error(Code::removeFailed, "control: cannot remove flag " + url.string() + ": " + error.message());
  }
}

template <class Command>
void ControlChannel::sendAny(const Command& command, const std::optional<fs::path>& in, const Clock& now) {
  const fs::path folder = in ? *in : commandsDirectoryURL();
  createFolder(folder);
  const std::string name = filePrefix<Command>() + std::to_string(now()) + "-" + randomTag() + commandFileSuffix;
  std::string bytes;
  try {
    bytes = control::encodeCommand(command);
  } catch (const std::exception& error) {
    throw Error(Code::encodingFailed, std::string("control: cannot encode the command: ") + error.what());
  }
  writeAtomically(folder, name, bytes);
}

void ControlChannel::send(const MeetingCommand& command, const std::optional<fs::path>& in, const Clock& now) {
  sendAny(command, in, now);
}
void ControlChannel::send(const SpeakerCommand& command, const std::optional<fs::path>& in, const Clock& now) {
  sendAny(command, in, now);
}
void ControlChannel::send(const SetupCommand& command, const std::optional<fs::path>& in, const Clock& now) {
  sendAny(command, in, now);
}
void ControlChannel::send(const ConsolidationCommand& command, const std::optional<fs::path>& in,
                          const Clock& now) {
  sendAny(command, in, now);
}

template <class Command>
ControlChannel::Pending<Command> ControlChannel::pending(const std::optional<fs::path>& in) {
  fs::path folder;
  if (in) {
    folder = *in;
  } else {
    try {
      folder = commandsDirectoryURL();
    } catch (...) {
      return {};
    }
  }

  std::vector<std::string> names;
  try {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return {};
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
      names.push_back(entries->path().filename().string());
    }
    if (error) return {};
  } catch (...) {  // out of memory while listing a huge folder
    return {};
  }
  std::sort(names.begin(), names.end());

  const std::string_view prefix = filePrefix<Command>();
  Pending<Command> result;
  for (const std::string& name : names) {
    if (!startsWith(name, prefix) || !endsWith(name, commandFileSuffix)) continue;
    const fs::path url = folder / name;
    const auto content = readSmallFile(url, maxCommandFileBytes);
    if (!content) {
      result.malformed.push_back(url);
      continue;
    }
    try {
      result.commands.push_back({url, control::decodeCommand<Command>(*content)});
    } catch (const std::exception&) {
      result.malformed.push_back(url);
    }
  }
  return result;
}

template ControlChannel::Pending<ControlChannel::MeetingCommand> ControlChannel::pending(
    const std::optional<fs::path>&);
template ControlChannel::Pending<ControlChannel::SpeakerCommand> ControlChannel::pending(
    const std::optional<fs::path>&);
template ControlChannel::Pending<ControlChannel::SetupCommand> ControlChannel::pending(
    const std::optional<fs::path>&);
template ControlChannel::Pending<ControlChannel::ConsolidationCommand> ControlChannel::pending(
    const std::optional<fs::path>&);

ControlChannel::Pending<ControlChannel::MeetingCommand> ControlChannel::pendingMeetingCommands(
    const std::optional<fs::path>& in) {
  return pending<MeetingCommand>(in);
}
ControlChannel::Pending<ControlChannel::SetupCommand> ControlChannel::pendingSetupCommands(
    const std::optional<fs::path>& in) {
  return pending<SetupCommand>(in);
}
ControlChannel::Pending<ControlChannel::SpeakerCommand> ControlChannel::pendingSpeakerCommands(
    const std::optional<fs::path>& in) {
  return pending<SpeakerCommand>(in);
}
ControlChannel::Pending<ControlChannel::ConsolidationCommand> ControlChannel::pendingConsolidationCommands(
    const std::optional<fs::path>& in) {
  return pending<ConsolidationCommand>(in);
}

}  // namespace orlume
