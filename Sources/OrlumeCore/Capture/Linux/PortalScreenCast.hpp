// Raw sd-bus for the desktop portal's ScreenCast interface: one session over every monitor,
// the pointer hidden (as X11 images never hold it), kept "until revoked" so that a restore token
// from an earlier start opens it again without asking. Convention: every failure throws
// PortalError, whose code says whether the portal is missing, the user refused or something
// else failed. Blocking; any thread, one call at a time per object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sd_bus sd_bus;

namespace orlume {

class PortalError : public std::runtime_error {
 public:
  // ended: the portal answered a request with neither a result nor a refusal (its answer 2).
  enum class Code { portalMissing, refused, ended, failed };

  PortalError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

// One monitor the portal shares: its PipeWire node and where it lies on the desktop.
struct PortalStream {
  uint32_t nodeId = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
  std::string mappingId;  // the portal's stable name for the source, "" when it gives none
};

// An open screen-cast session: the PipeWire remote's descriptor (owned: closed with the
// session), the shared monitors and the token that reopens the same choice later.
class PortalScreenCastSession {
 public:
  PortalScreenCastSession() = default;
  ~PortalScreenCastSession();
  PortalScreenCastSession(PortalScreenCastSession&& other) noexcept;
  PortalScreenCastSession& operator=(PortalScreenCastSession&& other) noexcept;

  // Gives up the descriptor; the caller closes it.
  int takePipeWireFd() noexcept;

  std::vector<PortalStream> streams;
  std::optional<std::string> restoreToken;
  std::string sessionHandle;

 private:
  friend class PortalScreenCast;
  int pipeWireFd_ = -1;
  sd_bus* bus_ = nullptr;  // the session lives as long as this connection
};

class PortalScreenCast {
 public:
  struct Options {
    std::optional<std::string> busAddress{};  // nothing = the user's session bus
    std::chrono::milliseconds callTimeout{5000};
    // How long the user may take to answer the portal's dialog.
    std::chrono::milliseconds answerTimeout{120000};
    // Told, on the calling thread, as the Start request goes out: from then on the portal may
    // show its share dialog, and the call waits for the user's answer. Must not call back in.
    std::function<void()> starting{};
  };

  // Whether a portal answers on the bus and offers `interface` (for example
  // "org.freedesktop.portal.GlobalShortcuts"). Never throws.
  static bool portalOffers(const Options& options, const std::string& interface);

  // Whether a portal answers on the bus and offers ScreenCast with monitor sources. Never throws.
  static bool isAvailable(const Options& options);

  // The short name of the back-end that serves screen casts for the portal ("wlr" for
  // org.freedesktop.impl.portal.desktop.wlr), when exactly one back-end on the bus offers them;
  // nothing otherwise. Back-ends start on demand, so this is best asked after a request. Never
  // throws.
  static std::optional<std::string> screenCastBackEnd(const Options& options);

  // Opens a session over every monitor. With `restoreToken` the portal reopens an earlier
  // choice without asking where it still holds; otherwise (or when it no longer does) it asks.
  static PortalScreenCastSession open(const Options& options, const std::optional<std::string>& restoreToken);
};

}  // namespace orlume
