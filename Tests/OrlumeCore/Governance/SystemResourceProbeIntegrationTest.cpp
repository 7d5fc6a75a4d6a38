// The probe against this machine's own /sys and /proc and the real system calls.
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace orlume {
namespace {

TEST(SystemResourceProbeIntegration, ReadsThisMachine) {
  const SystemResourceProbe probe;
  const ResourceReading before = probe.sample();
  EXPECT_GE(before.cpuLoadPercent, 0.0);
  EXPECT_LE(before.cpuLoadPercent, 100.0);
  EXPECT_NE(label(before.thermalState), "unknown");
  EXPECT_GT(before.memoryFootprintMB, 0.0);  // a running test program has dirtied some memory

  // 64 MiB that this process writes to must show up in its footprint.
  constexpr size_t size = 64u << 20;
  const auto block = std::make_unique<char[]>(size);
  std::memset(block.get(), 0x5a, size);
  const double after = probe.memoryFootprintMB();
  volatile char keep = block[size - 1];
  (void)keep;
  EXPECT_GE(after - before.memoryFootprintMB, 60.0);
}

}  // namespace
}  // namespace orlume
