// What every command of the app program shares: the context a handler runs in (its output
// streams, the environment, the user's key store, the service manager, clocks, the meaning
// engine for search, how times are shown) and the exit statuses.
//
// A handler gets the arguments after its word and the context; it prints results on `out`,
// usage texts and most failures on `err`, and returns exitSuccess, exitFailure for a failure it
// reports itself, or exitUsage after its usage line. Any exception it lets escape is reported
// by the dispatcher on `err` and ends the command with exitFailure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppCore/CaptureNotice.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

using CommandArguments = std::vector<std::string>;

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

struct AppCommandContext {
  std::ostream& out;
  std::ostream& err;
  XdgDirectories::Environment environment = XdgDirectories::processEnvironment();
  // The store of the master key; made only when an encrypted database needs it.
  KeyStoreMaker makeKeyStore;
  // The daemon's registration with the user's service manager.
  std::function<std::shared_ptr<const DaemonLifecycle>()> makeLifecycle;
  std::function<int64_t()> wallclockNow;            // nanoseconds since 1970
  std::function<void(int64_t milliseconds)> sleep;  // blocks the calling thread
  std::function<std::string()> operatingSystemVersion;
  // The text embedding engine of meaning-based search; null after it wrote "embedder: <why>"
  // on the stream it is given.
  std::function<std::shared_ptr<const EmbeddingEngine>(std::ostream& err)> buildEmbedder;
  WallclockText times;
  // The desktop's notifications; none: the app tells nothing that way.
  std::function<std::shared_ptr<DesktopNotifier>()> makeNotifier{};

  XdgDirectories directories() const { return XdgDirectories(environment); }
};

// The context of a real command: standard streams, the process environment, the Secret
// Service, `systemctl --user` with the programs installed beside this one, the system clocks,
// the kernel's version, the user's locale and time zone, the desktop's notification service.
AppCommandContext processCommandContext();

}  // namespace orlume::app
