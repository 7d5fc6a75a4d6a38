#include "orlume/AppCore/OnboardingSystemServices.hpp"

#include <cstdio>
#include <functional>
#include <string>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Crypto/SecretServiceWatch.hpp"
#include "OrlumeCore/Observability/DaemonLife.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlume/AppCore/DaemonLogTail.hpp"
#include "orlume/AppCore/InstalledPrograms.hpp"
#include "orlume/AppCore/ServiceStarter.hpp"
#include "orlume/AppCore/StoredKeyPresence.hpp"

namespace orlume::app {

std::filesystem::path daemonByHand(const DaemonLifecycle& lifecycle) {
  return lifecycle.daemonProgram().empty() ? InstalledPrograms::daemonProgram() : lifecycle.daemonProgram();
}

OnboardingServices systemOnboardingServices(std::shared_ptr<AppExecutor> executor, std::shared_ptr<const DaemonLifecycle> lifecycle,
                                            XdgDirectories directories) {
  // Made on the spot for every call: the model keeps no key text, nor a handle that could.
  const auto keySource = [] { return KeychainAPIKeySource(); };
  auto watch = std::make_shared<SecretServiceWatch>();
  auto presence = std::make_shared<StoredKeyPresence>(
      [keySource] { return keySource().hasStoredKey(); },
      StoredKeyPresence::Heard{.hears = [watch] { return watch->hears(); },
                               .changes = [watch] { return watch->changes(); }});
  // A store or removal that failed half way may still have changed what is stored.
  const auto thenForget = [presence](const std::function<void()>& change) {
    try {
      change();
    } catch (...) {
      presence->forget();
      throw;
    }
    presence->forget();
  };
  return OnboardingServices{
      .readReadiness =
          [directories]() -> std::optional<ReadinessState> {
            try {
              return ReadinessStateFile::read(ReadinessStateFile::url(directories));
            } catch (...) {
              return std::nullopt;  // no data folder: nothing to read
            }
          },
      .serviceStatus = [lifecycle] { return lifecycle->status(); },
      .appAtLoginStatus = [lifecycle] { return lifecycle->appAtLoginStatus(); },
      .registerService = [lifecycle] { ServiceStarter::registerService(*lifecycle, daemonByHand(*lifecycle)); },
      .unregisterService = [lifecycle] { lifecycle->unregisterAgent(); },
      .registerAppAtLogin = [lifecycle] { lifecycle->registerAppAtLogin(); },
      .unregisterAppAtLogin = [lifecycle] { lifecycle->unregisterAppAtLogin(); },
      .restartService = [lifecycle] { ServiceStarter::restart(*lifecycle, daemonByHand(*lifecycle)); },
      .sendSetupCommand =
          [directories](SetupAction action) {
            ControlChannel::send(ControlChannel::SetupCommand{action}, ControlChannel::commandsDirectoryURL(directories));
          },
      .hasStoredKey = [presence] { return presence->read(); },
      .storeKey = [keySource, thenForget](const std::string& key) { thenForget([&] { keySource().store(key); }); },
      .clearKey = [keySource, thenForget] { thenForget([&] { keySource().clear(); }); },
      .daemonLogTail =
          [directories]() -> std::vector<std::string> {
            try {
              return DaemonLogTail::read(DaemonLogTail::location(directories));
            } catch (...) {
              return {};
            }
          },
      .now = [] { return CaptureClock::wallclockNanosNow(); },
      .log = [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      },
      .executor = std::move(executor),
      .watchAppActivation = {},
      .session = std::nullopt,
      .reach = {},
      .processAlive = DaemonLife::processAlive};
}

}  // namespace orlume::app
