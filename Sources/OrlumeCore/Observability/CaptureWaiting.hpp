// Why the daemon is up but not capturing yet: what stands in the way of opening the store
// (a locked keyring, no session bus, no keyring service, a database that cannot be opened) or,
// on a Wayland session, of sharing the screen; since when, and when it tries again. Carried in the readiness file while the daemon waits
// and shown by the readiness and health commands. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

struct CaptureWaiting {
  enum class Cause { keyringLocked, noSessionBus, noKeyService, keyStoreFailed, databaseUnavailable, screenCastUnavailable };

  Cause cause = Cause::databaseUnavailable;
  std::string message;     // what the failing layer said; never a secret
  int64_t sinceNs = 0;     // wall clock of the first failed attempt with this cause
  // Wall clock of the next attempt at the latest; nothing when none comes by itself (the user
  // declined, and only their asking again tries once more).
  std::optional<int64_t> nextAttemptNs{};
  // The desktop's share dialog is open and waits for the user's answer: no try is due while it
  // is, whatever came before.
  bool dialogOpen = false;

  // "the keyring is locked", "no session bus", ...: the cause in a few words.
  static std::string_view words(Cause cause);
  // "<words>: <message>".
  std::string describe() const;

  bool operator==(const CaptureWaiting&) const = default;
};

std::string_view toString(CaptureWaiting::Cause cause);
std::optional<CaptureWaiting::Cause> captureWaitingCauseFromString(std::string_view word);

// {"cause":…,"dialogOpen":true,"message":…,"nextAttemptNs":…,"sinceNs":…}; "nextAttemptNs" left
// out when none, "dialogOpen" unless true.
void to_json(nlohmann::json& json, const CaptureWaiting& waiting);
// Every key but "nextAttemptNs" and "dialogOpen" is required; throws ValueCodingError for a missing or mistyped
// key or an unknown cause.
void from_json(const nlohmann::json& json, CaptureWaiting& waiting);

}  // namespace orlume
