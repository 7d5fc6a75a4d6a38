#include "orlume/AppCore/ServiceStarter.hpp"

#include <stdexcept>

namespace orlume::app {

namespace {

std::string byHandSentence(const std::filesystem::path& byHand) {
  return "Start the daemon by hand: run \u201C" + byHand.string() +
         "\u201D in a terminal, or add it to your session\u2019s startup programs.";
}

void requireManageable(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand) {
  if (!lifecycle.canManageLoginItems()) throw std::runtime_error(ServiceStarter::notInstalledText(byHand));
  if (!lifecycle.managerReachable()) throw std::runtime_error(ServiceStarter::noManagerText(byHand));
}

void restartUnit(const DaemonLifecycle& lifecycle) {
  if (!lifecycle.kickstart()) {
    throw std::runtime_error("the service manager did not restart the service (systemctl --user restart " +
                             std::string(DaemonLifecycle::unitName) + " failed); see the daemon log.");
  }
}

}  // namespace

std::string ServiceStarter::notInstalledText(const std::filesystem::path& byHand) {
  return "this copy of Orlume is not the installed one, so it registers no service (the service "
         "would point into this folder). " +
         byHandSentence(byHand);
}

std::string ServiceStarter::noManagerText(const std::filesystem::path& byHand) {
  return "this session has no systemd user manager to run the service. " + byHandSentence(byHand);
}

void ServiceStarter::registerService(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand) {
  requireManageable(lifecycle, byHand);
  lifecycle.registerAgent();
}

void ServiceStarter::start(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand) {
  requireManageable(lifecycle, byHand);
  if (lifecycle.status() != DaemonLifecycle::Status::enabled) {
    lifecycle.registerAgent();
    return;
  }
  restartUnit(lifecycle);
}

void ServiceStarter::restart(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand) {
  requireManageable(lifecycle, byHand);
  restartUnit(lifecycle);
}

}  // namespace orlume::app
