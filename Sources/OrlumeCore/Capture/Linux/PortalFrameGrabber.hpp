// The Wayland frame grabber: every monitor through the desktop portal's screen cast, its frames
// from PipeWire (the newest kept per monitor, copied only when grabbed). The portal's permission
// is asked once; the restore token it hands back is kept 0600 in the state folder so that later
// starts reopen the same choice without asking. A missing portal or a refusal never crashes and
// never falls back to X11 capture: grabs fail as a denied screen recording and problem() says
// why. A stream that ends (a monitor unplugged, the session revoked) reopens the session
// with the token on the next grab; so does a monitor plugged in or out, which the cast itself
// never follows, when the compositor's outputs are watched. Each attempt runs on a thread of
// its own: the call that starts it waits for the portal's answer as long as the options say, and
// the share dialog may stay open long after (the attempt goes on, and a later call takes its
// answer). stop() ends an attempt in progress at once, closing its request and dialog on the
// portal. Thread-safe: one mutex serialises everything but stop() and the asking state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/CaptureContext.hpp"
#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/PortalScreenCast.hpp"
#include "OrlumeCore/Capture/Linux/WaylandOutputWatch.hpp"
#include "OrlumeCore/Capture/ScreenCastProblem.hpp"

namespace orlume {

class PipeWireScreenStreams;

// One monitor of the screen cast, as the context provider and the display registry see it.
struct PortalDisplay {
  uint32_t cgDisplayID = 0;  // stable across sessions: derived from the monitor's identity
  int32_t x = 0;
  int32_t y = 0;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
  std::string fingerprint;   // "wayland:<portal mapping id>" or "wayland:<x>,<y>:<w>x<h>"
  uint32_t nodeId = 0;

  DisplayInfo info() const;
  bool contains(int32_t px, int32_t py) const;
};

// The display numbers of the portal's streams, the main one (at the origin, else the first)
// first. Pure: the display number is a hash of the fingerprint, never 0.
std::vector<PortalDisplay> portalDisplays(const std::vector<PortalStream>& streams);

class PortalFrameGrabber final : public FrameGrabber {
 public:
  using Log = std::function<void(std::string_view)>;

  struct Options {
    // Where the restore token lives ("screencast-restore-token", 0600); empty keeps none.
    std::filesystem::path stateDirectory{};
    PortalScreenCast::Options portal{};
    std::chrono::milliseconds firstFrameWait{3000};
    // How long a missing portal or a failed session is left alone before the next attempt. A
    // refusal is not asked again until askAgain(): the user answered.
    std::chrono::milliseconds retryAfter{30000};
    Log log{};
    // The compositor's outputs; when they change the session is reopened on the next grab.
    // Nothing: only an ended stream reopens it.
    std::shared_ptr<WaylandOutputWatch> outputs{};
    // How long a call that starts an attempt (ensureSession, grab) waits for the portal's answer
    // before it returns without a session, the attempt left waiting for the user's answer to the
    // share dialog; nothing: until the answer comes (or stop()).
    std::optional<std::chrono::milliseconds> answerWaitInCall{};
    // Called by ensureSession once it has started an attempt with no restore token (the portal
    // shows its share dialog), before it waits for the answer; on that call's thread, without
    // the grabber's lock, so it may call the grabber.
    std::function<void()> asking{};
  };

  explicit PortalFrameGrabber(Options options);
  ~PortalFrameGrabber() override;

  // The newest frame of the monitor `cgDisplayID` (mainDisplayID or an unknown number takes the
  // main monitor). Opens the session first when none is open. Throws GrabError
  // (screenRecordingDenied while waiting for the portal, displayNotFound) or PipeWireError.
  FramePixels grab(uint32_t cgDisplayID) override;
  // The same, with the moment the frame arrived from the compositor (the newest frame is kept,
  // so it may be older than the call).
  FramePixels grab(uint32_t cgDisplayID, std::chrono::steady_clock::time_point& arrivedAt);

  // Opens the session when none is open and none is being waited out; whether one is open.
  bool ensureSession();
  // Why capture waits, while it does (an attempt waiting for the portal's answer:
  // Kind::awaitingAnswer); nothing when a session is open or none was tried yet.
  std::optional<ScreenCastProblem> problem() const;
  // Whether an attempt waits for the portal's answer now (its share dialog may be open). Never
  // blocks.
  bool isAsking() const noexcept { return asking_; }
  // The same in the user's words (ScreenCastProblem::reason).
  std::optional<std::string> waitingReason() const;
  // When the next attempt is due while the cast waits; nothing while a session is open, before
  // the first attempt, while an attempt waits for its answer and after a refusal (which waits
  // for askAgain()).
  std::optional<std::chrono::steady_clock::time_point> nextAttempt() const;
  // The user asks for the screen again: the next ensureSession or grab opens the cast at once,
  // with the portal's dialog when it needs one, even after a refusal; while an attempt waits for
  // its answer, its dialog is the one asking. Never blocks.
  void askAgain();
  // Ends the use of the portal for good: an attempt in progress is stopped (its request closed
  // on the portal, which takes its dialog away) and the session closed; later calls open
  // nothing. Returns within a few seconds whatever the portal does. Any thread, also while
  // another call waits for the portal's answer.
  void stop();
  // The monitors of the open session (none without one).
  std::vector<PortalDisplay> displays() const;

  static constexpr const char* restoreTokenFileName = "screencast-restore-token";

 private:
  struct Attempt;
  struct Outcome;

  // What a call that may open the session found or began.
  enum class Start { open, closed, askingUser, restoring };

  bool ensureSessionLocked();  // needs mu_
  // Everything before the wait for the answer: an open session, none (an attempt still
  // waiting, a refusal, a retry not due, stopped), or an attempt just started. Needs mu_.
  Start startSessionLocked();
  // Waits for the answer of the attempt just started as the options say, and says in the log
  // that capture waits when none came. Needs mu_ and attempt_.
  bool waitForAnswer(bool restoring);
  // Takes the answer of the attempt in progress, waiting for it at most `wait` (nothing:
  // without a limit, until stop()); whether a session is open. Needs mu_ and attempt_.
  bool finishAttempt(std::optional<std::chrono::milliseconds> wait);
  Outcome open(std::stop_token stop) const;  // on the attempt's thread
  void adopt(Outcome outcome);                // needs mu_
  void dropSession();          // needs mu_
  std::optional<std::string> readToken() const;
  void writeToken(const std::string& token) const;

  Options options_;
  mutable std::mutex mu_;
  std::unique_ptr<PortalScreenCastSession> session_;  // guarded by mu_
  std::unique_ptr<PipeWireScreenStreams> streams_;    // guarded by mu_
  std::vector<PortalDisplay> displays_;               // guarded by mu_
  std::optional<ScreenCastProblem> problem_;          // guarded by mu_
  bool refused_ = false;                              // guarded by mu_
  // The wait last written to the log: the same wait again (a retry that fails alike) is not
  // said again until it changes, the cast opens or the user asks again.
  std::optional<ScreenCastProblem> loggedProblem_;  // guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> nextAttempt_;  // guarded by mu_
  uint64_t outputChangesAtOpen_ = 0;                                  // guarded by mu_
  std::unique_ptr<Attempt> attempt_;                                  // guarded by mu_
  std::atomic<bool> asking_{false};  // an attempt waits for its answer
  std::atomic<bool> askedAgain_{false};
  std::stop_source stopping_;
};

}  // namespace orlume
