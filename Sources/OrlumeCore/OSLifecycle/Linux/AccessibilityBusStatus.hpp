// Raw sd-bus for the accessibility check. Convention: never throws; a session bus that cannot
// be reached, or an accessibility service that does not answer, counts as disabled.
#pragma once

#include <optional>
#include <string>

namespace orlume::accessibility_bus_status {

// Whether the session's accessibility bus is enabled (org.a11y.Bus, property
// org.a11y.Status.IsEnabled). `busAddress` names the session bus; nothing means the user's
// session bus. Asking may start the accessibility bus launcher, as any accessible program does.
// Waits at most `timeoutMs` for the answer. Any thread.
bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs);

}  // namespace orlume::accessibility_bus_status
