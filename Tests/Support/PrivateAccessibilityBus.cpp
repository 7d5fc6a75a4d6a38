#include "Support/PrivateAccessibilityBus.hpp"

#include <signal.h>

#include <filesystem>
#include <stdexcept>

namespace orlume::testing {

namespace {

// Where Debian installs the launcher (it is not on PATH).
std::string launcherProgram() {
  for (const char* candidate : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  throw std::runtime_error("at-spi-bus-launcher is not installed (package at-spi2-core)");
}

}  // namespace

PrivateAccessibilityBus::PrivateAccessibilityBus(const PrivateSessionBus& bus, const std::string& display) {
  ChildProcess::Options options;
  // Started at once rather than on the first request, in the foreground of this child, so that
  // stopping the child stops the accessibility bus it runs.
  options.arguments = {launcherProgram(), "--launch-immediately"};
  options.environment = bus.serviceEnvironment();
  options.environment["DISPLAY"] = display;
  // Turning the bus on writes a setting; with no dconf on the private bus that write would fail
  // and the bus stay off. Kept in the launcher's memory, it never reaches a real profile.
  options.environment["GSETTINGS_BACKEND"] = "memory";
  launcher_ = std::make_unique<ChildProcess>(std::move(options));
  if (!bus.waitForName("org.a11y.Bus", std::chrono::seconds(20))) {
    launcher_.reset();
    throw std::runtime_error("at-spi-bus-launcher did not offer org.a11y.Bus on the private bus");
  }
}

PrivateAccessibilityBus::~PrivateAccessibilityBus() {
  // The launcher's own bus daemon and the registry it starts share the launcher's process
  // group; they go with it.
  if (launcher_ && launcher_->pid() > 0) ::kill(-launcher_->pid(), SIGTERM);
  launcher_.reset();
}

}  // namespace orlume::testing
