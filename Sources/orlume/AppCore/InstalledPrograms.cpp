#include "orlume/AppCore/InstalledPrograms.hpp"

#include <system_error>

#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

fs::path InstalledPrograms::runningProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self;
}

fs::path InstalledPrograms::daemonProgram() {
  const fs::path self = runningProgram();
  return self.empty() ? fs::path(fallbackDaemonProgram) : self.parent_path() / "orlumed";
}

std::shared_ptr<const DaemonLifecycle> InstalledPrograms::systemLifecycle() {
  const fs::path self = runningProgram();
  return std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
      .serviceControl = makeSystemServiceControl(),
      .directories = XdgDirectories(),
      // An unknown location registers nothing: the unit would name a program that is not there.
      .daemonProgram = self.empty() ? fs::path() : self.parent_path() / "orlumed",
      .appProgram = self,
      .unitStatusReader = makeSystemUnitStatusReader()});
}

}  // namespace orlume::app
