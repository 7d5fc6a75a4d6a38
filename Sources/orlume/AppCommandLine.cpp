#include "orlume/AppCommandLine.hpp"

#include <time.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "OrlumeCore/Common/OperatingSystemVersion.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

// This program as installed; the daemon's program is its neighbour in the same folder.
fs::path runningProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self;
}

void sleepMilliseconds(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1'000'000)};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

AppCommandContext processCommandContext() {
  return AppCommandContext{
      .out = std::cout,
      .err = std::cerr,
      .environment = XdgDirectories::processEnvironment(),
      .makeKeyStore = [] { return makeProductKeyStore(); },
      .makeLifecycle =
          [] {
            const fs::path self = runningProgram();
            return std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
                .serviceControl = makeSystemServiceControl(),
                .directories = XdgDirectories(),
                .daemonProgram = self.empty() ? fs::path() : self.parent_path() / "orlumed",
                .appProgram = self,
                .unitStatusReader = makeSystemUnitStatusReader()});
          },
      .wallclockNow = [] { return CaptureClock::wallclockNanosNow(); },
      .sleep = sleepMilliseconds,
      .operatingSystemVersion = [] { return operatingSystemVersion(); },
      .buildEmbedder = [](std::ostream& err) -> std::shared_ptr<const EmbeddingEngine> {
        // No text embedding engine is built into this program yet; search runs by keyword.
        err << "embedder: no text embedding engine is available in this build\n";
        return nullptr;
      },
      .times = WallclockText()};
}

}  // namespace orlume::app
