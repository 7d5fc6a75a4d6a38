// A short, one-way fingerprint of a key: enough for a person to compare two runs or two machines
// by eye, never enough to recover or guess the key. Pure; any thread.
#pragma once

#include <string>

#include "OrlumeCore/Crypto/SymmetricKey.hpp"

namespace orlume {

// The first 6 bytes of SHA-256 over the 32 raw key bytes, as 12 lower-case hex digits. Throws
// std::runtime_error only when the digest library fails.
std::string keyFingerprint(const SymmetricKey& key);

}  // namespace orlume
