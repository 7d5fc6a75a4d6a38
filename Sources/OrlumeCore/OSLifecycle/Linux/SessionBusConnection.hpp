// Raw sd-bus: a client connection to the user's session bus, or to a bus at a given address
// (tests run their own). Convention: never throws; nothing when the bus cannot be reached.
#pragma once

#include <optional>
#include <string>

typedef struct sd_bus sd_bus;

namespace orlume::session_bus {

// A started client connection; the caller owns it (sd_bus_flush_close_unref). `address`
// nothing means the user's session bus. Any thread.
sd_bus* connect(const std::optional<std::string>& address);

}  // namespace orlume::session_bus
