// The Linux probe: power supplies and thermal zones from sysfs, the one-minute load average per
// online core, and this process's footprint from procfs. Stateless: nothing is cached between
// samples, and any thread may sample. The file-system root and the two system calls are
// injected so that tests can run it against a fake tree.
#pragma once

#include <filesystem>
#include <functional>

#include "OrlumeCore/Governance/ResourceProbe.hpp"

namespace orlume {

class SystemResourceProbe final : public ResourceProbe {
 public:
  // Fills up to `count` load averages; returns how many it filled, or -1 (as getloadavg).
  using LoadAverages = std::function<int(double* averages, int count)>;
  // The number of online processor cores (as sysconf(_SC_NPROCESSORS_ONLN)); < 1 counts as 1.
  using OnlineCores = std::function<long()>;

  struct Environment {
    std::filesystem::path root = "/";
    LoadAverages loadAverages;  // empty: the system's getloadavg
    OnlineCores onlineCores;    // empty: the system's online core count
  };

  SystemResourceProbe();
  explicit SystemResourceProbe(Environment environment);

  ResourceReading sample() const override;

  // The parts of a sample, each falling back to its neutral value.
  ThermalState thermalState() const;
  bool onBattery() const;
  double cpuLoadPercent() const;
  double memoryFootprintMB() const;

 private:
  Environment environment_;
};

}  // namespace orlume
