// Raw sd-bus for the accessibility check. Convention: never throws; a session bus that cannot
// be reached, or an accessibility service that does not answer, counts as disabled.
#pragma once

#include <mutex>
#include <optional>
#include <string>

typedef struct sd_bus sd_bus;

namespace orlume::accessibility_bus_status {

// Whether the session's accessibility bus is enabled (org.a11y.Bus, property
// org.a11y.Status.IsEnabled). `busAddress` names the session bus; nothing means the user's
// session bus. Asking may start the accessibility bus launcher, as any accessible program does.
// Waits at most `timeoutMs` for the answer. Any thread.
bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs);

// The same question asked again and again over one kept bus connection, which costs less than
// connecting for every question. A question that fails drops the connection (the answer is
// false) and the next one connects anew. Thread-safe; one question at a time.
class StatusCheck {
 public:
  StatusCheck(std::optional<std::string> busAddress, int timeoutMs)
      : busAddress_(std::move(busAddress)), timeoutMs_(timeoutMs) {}
  ~StatusCheck();
  StatusCheck(const StatusCheck&) = delete;
  StatusCheck& operator=(const StatusCheck&) = delete;

  bool isEnabled();

  // Whether a program other than Orlume's own app is registered on the accessibility bus, so
  // that its windows can be read over it. The desktop's setting (isEnabled) is not the whole
  // story: many toolkits (GTK among them) register whatever it says, others only while it is
  // on. Asks the bus's registry; a program that does not give its name within the timeout (at
  // most 500 ms) does not count. False when the bus or its registry cannot be reached.
  bool readsAnyProgram();

 private:
  const std::optional<std::string> busAddress_;
  const int timeoutMs_;
  std::mutex mu_;
  sd_bus* bus_ = nullptr;  // guarded by mu_; the session bus
  sd_bus* accessibilityBus_ = nullptr;  // guarded by mu_; the bus the session bus named
};

}  // namespace orlume::accessibility_bus_status
