// The outside world of the onboarding model on this desktop: the readiness file beside the
// database, `systemctl --user` for the daemon's unit and the autostart entry, the control
// folder, the Secret Service keyring and the daemon's log file. The app's activation is the
// window system's: the caller sets watchAppActivation.
#pragma once

#include <filesystem>
#include <memory>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"

namespace orlume::app {

// The daemon program a user would start by hand: the one the unit would run, else the one
// beside this program.
std::filesystem::path daemonByHand(const DaemonLifecycle& lifecycle);

OnboardingServices systemOnboardingServices(std::shared_ptr<AppExecutor> executor, std::shared_ptr<const DaemonLifecycle> lifecycle,
                                            XdgDirectories directories = XdgDirectories());

}  // namespace orlume::app
