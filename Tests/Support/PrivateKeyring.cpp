#include "Support/PrivateKeyring.hpp"

#include <stdexcept>

namespace orlume::testing {

PrivateKeyring::PrivateKeyring(const PrivateSessionBus& bus) {
  ChildProcess::Options options;
  // In the foreground it stays this child, so stopping the child stops the keyring.
  options.arguments = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  options.environment = bus.serviceEnvironment();
  options.pipeStandardInput = true;
  options.pipeStandardOutput = true;  // it prints its environment there; nobody needs it
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  // The password of the login keyring it creates: a throwaway keyring for one test run.
  daemon_->writeStandardInput("orlume-test-keyring");
  daemon_->closeStandardInput();
  if (!bus.waitForName("org.freedesktop.secrets", std::chrono::seconds(20))) {
    daemon_.reset();
    throw std::runtime_error("gnome-keyring-daemon did not offer the Secret Service on the private bus");
  }
}

PrivateKeyring::~PrivateKeyring() { daemon_.reset(); }

}  // namespace orlume::testing
