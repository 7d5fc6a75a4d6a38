// The outside world of the onboarding model on this desktop: the readiness file beside the
// database, `systemctl --user` for the daemon's unit and the autostart entry, the control
// folder, the Secret Service keyring and the daemon's log file.
#pragma once

#include <memory>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlume/AppCore/ModelExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"

namespace orlume::app {

OnboardingServices systemOnboardingServices(ModelExecutor executor, std::shared_ptr<const DaemonLifecycle> lifecycle,
                                            XdgDirectories directories = XdgDirectories());

}  // namespace orlume::app
