// Raw libpulse for the microphone check. Convention: never throws and never waits past its time
// limit; a sound server that cannot be reached (it is never spawned) counts as no source.
#pragma once

#include <optional>
#include <string>

namespace orlume::pulse_default_source {

// Whether the sound server has a default source that is a real input, not the monitor of an
// output (a monitor records what is played, not the microphone). `server` names the server
// ("unix:/run/user/1000/pulse/native"); nothing means the user's own. Any thread.
bool hasInputSource(const std::optional<std::string>& server, int timeoutMs);

}  // namespace orlume::pulse_default_source
