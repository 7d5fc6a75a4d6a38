// Secrets a form's structure names: the password of a URL, an authorization header and a bearer
// token, a private-key block, a login file's password, a markup tag named as a secret, a line of
// a colon-separated login file, and a table's password column. Read-only; any thread.
#pragma once

#include <vector>

#include "OrlumeCore/Search/Redaction/PatternRules.hpp"
#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

namespace orlume::redaction {

extern const CredentialPattern kUrlPassword;
extern const CredentialPattern kQuotedAuthorization;
extern const CredentialPattern kAuthorization;
extern const CredentialPattern kBearerToken;
// The opening line of a private-key block; the block itself is `privateKeyBlocks`.
extern const CredentialPattern kPrivateKeyMarker;
extern const CredentialPattern kLoginFilePassword;
extern const CredentialPattern kMarkupTag;
extern const CredentialPattern kColonLoginLine;

// A private-key block from its opening marker line to its closing one.
std::vector<Range> privateKeyBlocks(const CompiledPattern& marker, const Tracked& tracked);
// A table whose header names a password column: the value in that column on the rows below.
std::vector<Range> passwordColumns(const Tracked& tracked);

}  // namespace orlume::redaction
