// The Linux service-manager seam: runs `systemctl --user <arguments>` as a child process with an
// argument vector (never a shell), collects its output and kills it when it runs past its time
// limit. Stateless; any thread may call it, each call blocking until the child is reaped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/ServiceControl.hpp"

namespace orlume {

class SystemctlServiceControl final : public ServiceControl {
 public:
  struct Options {
    std::string program = "systemctl";                     // looked up on PATH unless it has a "/"
    std::vector<std::string> leadingArguments = {"--user"};  // placed before every call's arguments
    int timeoutMs = 15'000;
    size_t maxOutputBytes = 1 << 20;                         // per stream; the rest is discarded
  };

  SystemctlServiceControl() : SystemctlServiceControl(Options{}) {}
  explicit SystemctlServiceControl(Options options) : options_(std::move(options)) {}

  ServiceCommandResult run(const std::vector<std::string>& arguments) const override;

 private:
  Options options_;
};

std::shared_ptr<const ServiceControl> makeSystemServiceControl();

}  // namespace orlume
