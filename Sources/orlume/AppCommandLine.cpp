#include "orlume/AppCommandLine.hpp"

#include <time.h>

#include <cerrno>
#include <iostream>

#include "OrlumeCore/Common/OperatingSystemVersion.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlume/AppCore/InstalledPrograms.hpp"

namespace orlume::app {

namespace {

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
      .makeLifecycle = [] { return InstalledPrograms::systemLifecycle(); },
      .wallclockNow = [] { return CaptureClock::wallclockNanosNow(); },
      .sleep = sleepMilliseconds,
      .operatingSystemVersion = [] { return operatingSystemVersion(); },
      .buildEmbedder = [](std::ostream& err) -> std::shared_ptr<const EmbeddingEngine> {
        try {
          return WordNetEmbeddingEngine::make("en");
        } catch (const std::exception& error) {
          err << "embedder: " << error.what() << "\n";
          return nullptr;
        }
      },
      .times = WallclockText(),
      .makeNotifier = [] { return makeDesktopNotifier(); }};
}

}  // namespace orlume::app
