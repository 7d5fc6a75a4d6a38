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

fs::path InstalledPrograms::installedFolder() { return fs::path(ORLUME_INSTALLED_BINDIR); }

bool InstalledPrograms::isInstalled(const fs::path& program, const fs::path& folder) {
  if (program.empty() || folder.empty()) return false;
  std::error_code error;
  const fs::path where = fs::weakly_canonical(program.parent_path(), error);
  if (error) return false;
  const fs::path installed = fs::weakly_canonical(folder, error);
  return !error && where == installed;
}

bool InstalledPrograms::runsInstalled() { return isInstalled(runningProgram(), installedFolder()); }

fs::path InstalledPrograms::installedDaemonProgram() { return installedFolder() / "orlumed"; }

std::shared_ptr<const DaemonLifecycle> InstalledPrograms::systemLifecycle() {
  const fs::path self = runningProgram();
  const bool installed = isInstalled(self, installedFolder());
  return std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
      .serviceControl = makeSystemServiceControl(),
      .directories = XdgDirectories(),
      // Outside the installed folder (or at an unknown place) nothing is registered.
      .daemonProgram = installed ? self.parent_path() / "orlumed" : fs::path(),
      .appProgram = self,
      .unitStatusReader = makeSystemUnitStatusReader()});
}

}  // namespace orlume::app
