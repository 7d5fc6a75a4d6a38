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

// The object path the desktop portal answers a request of ours on: its request folder, our
// unique name without its colon and with dots as underscores, then `token` (the request's
// "handle_token"). Nothing when the connection has no unique name yet.
std::optional<std::string> portalRequestPath(sd_bus* bus, const std::string& token);

}  // namespace orlume::session_bus
