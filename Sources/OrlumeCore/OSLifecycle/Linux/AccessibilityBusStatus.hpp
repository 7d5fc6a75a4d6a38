// Raw sd-bus for the accessibility check. Convention: never throws; a session bus that cannot
// be reached, or an accessibility service that does not answer, counts as disabled, except where
// the answer says apart a bus that is not there (StatusCheck::isEnabled).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct sd_bus sd_bus;

namespace orlume::accessibility_bus_status {

// Whether the session's accessibility bus is enabled (org.a11y.Bus, property
// org.a11y.Status.IsEnabled). `busAddress` names the session bus; nothing means the user's
// session bus. Asking may start the accessibility bus launcher, as any accessible program does.
// Waits at most `timeoutMs` for the answer. Any thread.
bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs);

// Whether a program on the accessibility bus, by the name it gives there and the program file
// its process runs (empty when unknown), is one the user works in: not Orlume's app (by either),
// nor one of the desktop's own services, which register whatever the user runs: its shell and
// panels, its portal back-ends, its settings daemons and input-method helpers, and any program
// kept in a libexec folder (started by other programs, never by the user). A blank name counts
// as none.
bool isUsersProgram(std::string_view name, const std::filesystem::path& executable);

// The same question asked again and again over one kept bus connection, which costs less than
// connecting for every question. A question that fails drops the connection (the answer is
// nothing) and the next one connects anew. Thread-safe; one question at a time.
class StatusCheck {
 public:
  StatusCheck(std::optional<std::string> busAddress, int timeoutMs)
      : busAddress_(std::move(busAddress)), timeoutMs_(timeoutMs) {}
  ~StatusCheck();
  StatusCheck(const StatusCheck&) = delete;
  StatusCheck& operator=(const StatusCheck&) = delete;

  // The desktop's setting as the accessibility bus's launcher tells it; nothing when no launcher
  // answers on the session bus (no accessibility bus in this session), which is not a setting
  // that is off: then no program at all, whatever its toolkit, can be read over it.
  std::optional<bool> isEnabled();

  // The programs the user runs that are registered on the accessibility bus, so that their
  // windows can be read over it, by the names they give there (sorted, each once, at most 40
  // characters without control characters). The desktop's setting (isEnabled) is not the whole
  // story: many toolkits (GTK among them) register whatever it says, others only while it is
  // on. Asks the bus's registry; a program that does not give its name within the timeout (at
  // most 500 ms) does not count, nor does one isUsersProgram turns down. Empty when the bus or
  // its registry cannot be reached.
  std::vector<std::string> programsRead();

 private:
  const std::optional<std::string> busAddress_;
  const int timeoutMs_;
  std::mutex mu_;
  sd_bus* bus_ = nullptr;  // guarded by mu_; the session bus
  sd_bus* accessibilityBus_ = nullptr;  // guarded by mu_; the bus the session bus named
};

}  // namespace orlume::accessibility_bus_status
