// Passwords given to command-line tools: an option that names one ("--password X", "--token=X"),
// and the password options of common tools, one row a tool ("mysql -pX", "sshpass -p X",
// "smbclient -U user%X"). Compiled once per process; any thread.
#pragma once

#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"

namespace orlume::redaction {

// An option that names a password ("--password X", "--passphrase=X", "--token X",
// "--db-password X"; "--password-stdin" names none).
extern const CredentialPattern kPasswordOption;

// The tools' rows as patterns, in the order of their table.
const std::vector<CredentialPattern>& toolOptionPatterns();

}  // namespace orlume::redaction
