// "mcp": the assistant server an AI assistant starts as its child ("orlumed mcp [dbpath]") and
// talks to in JSON-RPC lines over standard input and output. Opens the store read-only, never
// writes or migrates it, and may run beside the daemon. Handlers follow the dispatcher's
// contract (CommandLine.hpp).
#pragma once

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: the first one not beginning with "-" is the database path (else the default
// database); the others are ignored. Returns when standard input ends; the watchdog ends the
// process itself (status 0) when the parent goes away or no request came for
// $ORLUME_MCP_IDLE_SECONDS (default 600). Only replies go to `out`; "[mcp] " lines go to `err`.
int mcpCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
