#include "OrlumeCore/Governance/SystemResourceProbe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Attribute files of one sysfs entry, name to content (written with a trailing newline).
using Attributes = std::map<std::string, std::string>;

void writeAttributes(const fs::path& folder, const Attributes& attributes) {
  fs::create_directories(folder);
  for (const auto& [name, value] : attributes) std::ofstream(folder / name) << value << "\n";
}

class SystemResourceProbeTest : public ::testing::Test {
 protected:
  SystemResourceProbe probe(SystemResourceProbe::LoadAverages load = {},
                            SystemResourceProbe::OnlineCores cores = {}) const {
    return SystemResourceProbe({root.path(), std::move(load), std::move(cores)});
  }
  void supply(const std::string& name, const Attributes& attributes) const {
    writeAttributes(root / ("sys/class/power_supply/" + name), attributes);
  }
  void zone(const std::string& name, const Attributes& attributes) const {
    writeAttributes(root / ("sys/class/thermal/" + name), attributes);
  }

  TemporaryDirectory root;
};

TEST_F(SystemResourceProbeTest, AnEmptyTreeReadsAsTheNeutralMachine) {
  const ResourceReading reading =
      probe([](double*, int) { return -1; }, [] { return 8L; }).sample();
  EXPECT_EQ(reading, ResourceReading{});
  EXPECT_EQ(reading.thermalState, ThermalState::nominal);
  EXPECT_FALSE(reading.onBattery);
}

TEST_F(SystemResourceProbeTest, OnBatteryOnlyWhenASystemBatteryDischargesWithoutMains) {
  struct Supply {
    std::string name;
    Attributes attributes;
  };
  struct Case {
    std::string name;
    std::vector<Supply> supplies;
    bool expected;
  };
  const Attributes discharging{{"type", "Battery"}, {"status", "Discharging"}, {"scope", "System"}};
  const std::vector<Case> cases = {
      {"no battery (desktop)", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
      {"discharging laptop", {{"BAT0", discharging}, {"AC", {{"type", "Mains"}, {"online", "0"}}}}, true},
      {"discharging without any mains supply", {{"BAT0", discharging}}, true},
      {"battery without scope file", {{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}}}}, true},
      {"mains online wins", {{"BAT0", discharging}, {"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
      {"charging", {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}}, false},
      {"full", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, false},
      {"battery without status", {{"BAT0", {{"type", "Battery"}}}}, false},
      {"wireless mouse battery on a desktop",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}}}},
       false},
      {"second battery discharging", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}, {"BAT1", discharging}},
       true},
      {"unreadable online counts as offline", {{"BAT0", discharging}, {"AC", {{"type", "Mains"}, {"online", "x"}}}},
       true},
  };
  for (const auto& c : cases) {
    TemporaryDirectory fresh;
    for (const auto& s : c.supplies) writeAttributes(fresh / ("sys/class/power_supply/" + s.name), s.attributes);
    EXPECT_EQ(SystemResourceProbe({fresh.path(), {}, {}}).onBattery(), c.expected) << c.name;
  }
}

TEST_F(SystemResourceProbeTest, ThermalStateIsTheHottestTripReachedInAnyZone) {
  // A typical laptop zone: fan at 50 °C, passive cooling at 95 °C, hot at 100 °C, shutdown at 105 °C.
  const auto laptopZone = [](const std::string& temp) {
    return Attributes{{"temp", temp},
                      {"trip_point_0_type", "active"},   {"trip_point_0_temp", "50000"},
                      {"trip_point_1_type", "passive"},  {"trip_point_1_temp", "95000"},
                      {"trip_point_2_type", "hot"},      {"trip_point_2_temp", "100000"},
                      {"trip_point_3_type", "critical"}, {"trip_point_3_temp", "105000"}};
  };
  struct Case {
    std::string name;
    std::map<std::string, Attributes> zones;
    ThermalState expected;
  };
  const std::vector<Case> cases = {
      {"cool", {{"thermal_zone0", laptopZone("45000")}}, ThermalState::nominal},
      {"fan trip reached exactly", {{"thermal_zone0", laptopZone("50000")}}, ThermalState::fair},
      {"passive trip", {{"thermal_zone0", laptopZone("96000")}}, ThermalState::serious},
      {"hot trip", {{"thermal_zone0", laptopZone("100000")}}, ThermalState::critical},
      {"critical trip", {{"thermal_zone0", laptopZone("110000")}}, ThermalState::critical},
      {"hottest zone wins", {{"thermal_zone0", laptopZone("30000")}, {"thermal_zone1", laptopZone("97000")}},
       ThermalState::serious},
      {"zone without trip points", {{"thermal_zone0", {{"temp", "99000"}}}}, ThermalState::nominal},
      {"unused trip points parked below zero",
       {{"thermal_zone0", {{"temp", "40000"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "-274000"},
                           {"trip_point_1_type", "critical"}, {"trip_point_1_temp", "0"}}}},
       ThermalState::nominal},
      {"unreadable temperature", {{"thermal_zone0", laptopZone("n/a")}}, ThermalState::nominal},
      {"trip without temperature file",
       {{"thermal_zone0", {{"temp", "99000"}, {"trip_point_0_type", "critical"}}}}, ThermalState::nominal},
      {"cooling devices are not zones", {{"cooling_device0", laptopZone("120000")}}, ThermalState::nominal},
  };
  for (const auto& c : cases) {
    TemporaryDirectory fresh;
    for (const auto& [name, attributes] : c.zones) writeAttributes(fresh / ("sys/class/thermal/" + name), attributes);
    EXPECT_EQ(SystemResourceProbe({fresh.path(), {}, {}}).thermalState(), c.expected) << c.name;
  }
}

TEST_F(SystemResourceProbeTest, CpuLoadIsTheOneMinuteAveragePerOnlineCore) {
  struct Case {
    std::string name;
    int filled;
    double oneMinute;
    long cores;
    double expected;
  };
  const std::vector<Case> cases = {
      {"half busy", 3, 2.0, 4, 50.0},
      {"only one average returned", 1, 1.0, 8, 12.5},
      {"overloaded clamps to 100", 3, 12.0, 4, 100.0},
      {"no core count counts one core", 3, 0.5, 0, 50.0},
      {"failed call", -1, 3.0, 4, 0.0},
      {"nothing returned", 0, 3.0, 4, 0.0},
  };
  for (const auto& c : cases) {
    const auto load = [c](double* averages, int count) {
      EXPECT_GE(count, 1);
      averages[0] = c.oneMinute;
      return c.filled;
    };
    EXPECT_DOUBLE_EQ(probe(load, [c] { return c.cores; }).cpuLoadPercent(), c.expected) << c.name;
  }
}

TEST_F(SystemResourceProbeTest, FootprintCountsAnonymousSharedAndSwappedMemory) {
  fs::create_directories(root / "proc/self");
  std::ofstream(root / "proc/self/status") << "Name:\torlumed\n"
                                              "VmRSS:\t  999999 kB\n"
                                              "RssAnon:\t  102400 kB\n"
                                              "RssFile:\t  500000 kB\n"
                                              "RssShmem:\t    2048 kB\n"
                                              "VmSwap:\t    1024 kB\n"
                                              "VmSwapX:\t   77777 kB\n"
                                              "Threads:\t8\n";
  EXPECT_DOUBLE_EQ(probe().memoryFootprintMB(), (102400 + 2048 + 1024) / 1024.0);
}

TEST_F(SystemResourceProbeTest, MalformedOrMissingStatusReadsZero) {
  EXPECT_EQ(probe().memoryFootprintMB(), 0.0);
  fs::create_directories(root / "proc/self");
  std::ofstream(root / "proc/self/status") << "RssAnon:\tlots kB\nRssShmem:\t12\nVmSwap:\t-5 kB\n";
  EXPECT_EQ(probe().memoryFootprintMB(), 0.0);
}

TEST_F(SystemResourceProbeTest, SampleCombinesEveryReading) {
  supply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  zone("thermal_zone0", {{"temp", "60000"}, {"trip_point_0_type", "active"}, {"trip_point_0_temp", "55000"}});
  fs::create_directories(root / "proc/self");
  std::ofstream(root / "proc/self/status") << "RssAnon:\t 51200 kB\n";
  const ResourceReading reading =
      probe([](double* averages, int) { averages[0] = 1.0; return 3; }, [] { return 2L; }).sample();
  EXPECT_EQ(reading, (ResourceReading{ThermalState::fair, true, 50.0, 50.0}));
}

}  // namespace
}  // namespace orlume
