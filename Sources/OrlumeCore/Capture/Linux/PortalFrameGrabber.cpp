#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <fstream>
#include <sstream>
#include <system_error>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/PipeWireScreenStreams.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"

namespace orlume {

namespace {

uint32_t displayNumber(const std::string& fingerprint) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : fingerprint) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash == ContextProvider::mainDisplayID ? 1 : hash;
}

// A token is what the portal made: printable, no spaces, not huge. Anything else in the file
// is ignored (and the user is asked again) rather than sent on.
bool isPlausibleToken(const std::string& token) {
  if (token.empty() || token.size() > 512) return false;
  return std::all_of(token.begin(), token.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// How long ensureSession waits before it says the share dialog asks: a portal that is missing
// or fails answers sooner.
constexpr std::chrono::milliseconds kFirstLook{500};

}  // namespace

DisplayInfo PortalDisplay::info() const {
  return DisplayInfo(fingerprint, static_cast<int64_t>(cgDisplayID), std::nullopt, static_cast<int64_t>(widthPx),
                     static_cast<int64_t>(heightPx));
}

bool PortalDisplay::contains(int32_t px, int32_t py) const {
  return px >= x && py >= y && static_cast<int64_t>(px) < static_cast<int64_t>(x) + widthPx &&
         static_cast<int64_t>(py) < static_cast<int64_t>(y) + heightPx;
}

std::vector<PortalDisplay> portalDisplays(const std::vector<PortalStream>& streams) {
  std::vector<PortalDisplay> displays;
  for (const auto& stream : streams) {
    PortalDisplay display;
    display.x = stream.x;
    display.y = stream.y;
    display.widthPx = stream.widthPx;
    display.heightPx = stream.heightPx;
    display.nodeId = stream.nodeId;
    display.fingerprint = stream.mappingId.empty()
                              ? "wayland:" + std::to_string(stream.x) + "," + std::to_string(stream.y) + ":" +
                                    std::to_string(stream.widthPx) + "x" + std::to_string(stream.heightPx)
                              : "wayland:" + stream.mappingId;
    display.cgDisplayID = displayNumber(display.fingerprint);
    displays.push_back(std::move(display));
  }
  std::stable_sort(displays.begin(), displays.end(), [](const PortalDisplay& a, const PortalDisplay& b) {
    return (a.x == 0 && a.y == 0) && !(b.x == 0 && b.y == 0);
  });
  return displays;
}

// What one attempt came to: a session with its streams, or why there is none (nothing at all
// when it was stopped).
struct PortalFrameGrabber::Outcome {
  std::unique_ptr<PortalScreenCastSession> session;
  std::unique_ptr<PipeWireScreenStreams> streams;
  std::optional<ScreenCastProblem> problem;
};

// An attempt in progress: its thread hands the outcome over once, under the attempt's lock.
struct PortalFrameGrabber::Attempt {
  std::mutex mu;
  std::condition_variable_any answered;
  std::optional<Outcome> outcome;  // guarded by mu
  std::thread thread;
};

PortalFrameGrabber::PortalFrameGrabber(Options options) : options_(std::move(options)) {}

PortalFrameGrabber::~PortalFrameGrabber() { stop(); }

void PortalFrameGrabber::stop() {
  // Outside the lock: it wakes a call waiting for the answer with the lock held, and the
  // attempt's own wait for the portal, which then closes its request.
  stopping_.request_stop();
  std::lock_guard lock(mu_);
  if (attempt_) {
    attempt_->thread.join();
    attempt_.reset();
    asking_ = false;
  }
  dropSession();
}

void PortalFrameGrabber::dropSession() {
  streams_.reset();  // the streams go before the connection they run on
  session_.reset();
  displays_.clear();
}

std::optional<std::string> PortalFrameGrabber::readToken() const {
  if (options_.stateDirectory.empty()) return std::nullopt;
  std::ifstream in(options_.stateDirectory / restoreTokenFileName);
  std::string token;
  if (!in || !std::getline(in, token) || !isPlausibleToken(token)) return std::nullopt;
  return token;
}

void PortalFrameGrabber::writeToken(const std::string& token) const {
  if (options_.stateDirectory.empty() || !isPlausibleToken(token)) return;
  std::error_code ignored;
  std::filesystem::create_directories(options_.stateDirectory, ignored);
  const auto path = options_.stateDirectory / restoreTokenFileName;
  const auto temporary = options_.stateDirectory / (std::string(restoreTokenFileName) + ".new");
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (options_.log) options_.log("capture: the screen-cast restore token cannot be kept — the portal will ask again next start");
    return;
  }
  const std::string line = token + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    if (options_.log) options_.log("capture: the screen-cast restore token cannot be kept — the portal will ask again next start");
  }
}

bool PortalFrameGrabber::ensureSession() {
  std::unique_lock lock(mu_);
  const Start start = startSessionLocked();
  if (start != Start::askingUser && start != Start::restoring) return start == Start::open;
  if (start == Start::askingUser && options_.asking) {
    // A portal that is missing or fails says so at once, before any dialog shows: only an
    // attempt still waiting after that is said to ask.
    if (finishAttempt(options_.answerWaitInCall ? std::min(kFirstLook, *options_.answerWaitInCall) : kFirstLook)) {
      return true;
    }
    if (!attempt_) return false;
    // Said before the long wait for the answer, so that the dialog is known to be up while it
    // is; outside the lock, since whoever is told may ask this grabber how it stands.
    lock.unlock();
    options_.asking();
    lock.lock();
    if (!attempt_) return streams_ != nullptr;  // stopped, or its answer taken, meanwhile
  }
  return waitForAnswer(start == Start::restoring);
}

bool PortalFrameGrabber::ensureSessionLocked() {
  const Start start = startSessionLocked();
  if (start != Start::askingUser && start != Start::restoring) return start == Start::open;
  return waitForAnswer(start == Start::restoring);
}

PortalFrameGrabber::Start PortalFrameGrabber::startSessionLocked() {
  if (streams_ && streams_->hasFailed()) {
    if (options_.log) options_.log("capture: the screen cast ended — reopening it");
    dropSession();
  }
  if (streams_ && options_.outputs && options_.outputs->changes() != outputChangesAtOpen_) {
    if (options_.log) options_.log("capture: the monitors changed — reopening the screen cast");
    dropSession();
    nextAttempt_.reset();
  }
  // Asking while a cast is open asks for nothing: the request is spent either way. So is asking
  // while a dialog of ours is open: that dialog is the question.
  const bool askedAgain = askedAgain_.exchange(false);
  if (streams_) return Start::open;
  if (attempt_) return finishAttempt(std::chrono::milliseconds(0)) ? Start::open : Start::closed;
  if (stopping_.stop_requested()) return Start::closed;
  if (askedAgain) {
    refused_ = false;
    loggedProblem_.reset();
    nextAttempt_.reset();
  }
  if (refused_) return Start::closed;
  const auto now = std::chrono::steady_clock::now();
  if (nextAttempt_ && now < *nextAttempt_) return Start::closed;
  // Read before opening: a monitor that comes while the portal answers reopens it once more.
  if (options_.outputs) outputChangesAtOpen_ = options_.outputs->changes();

  // Until the answer comes, capture waits for it: no try is due meanwhile.
  nextAttempt_.reset();
  problem_ = ScreenCastProblem{.kind = ScreenCastProblem::Kind::awaitingAnswer,
                               .backEnd = problem_ ? problem_->backEnd : std::nullopt,
                               .detail = "waiting for the portal's answer"};
  attempt_ = std::make_unique<Attempt>();
  asking_ = true;
  const bool restoring = readToken().has_value();
  Attempt* attempt = attempt_.get();
  try {
    attempt->thread = std::thread([this, attempt, stop = stopping_.get_token()] {
      Outcome outcome = open(stop);
      std::lock_guard lock(attempt->mu);
      attempt->outcome = std::move(outcome);
      attempt->answered.notify_all();
    });
  } catch (const std::system_error& error) {
    attempt_.reset();
    asking_ = false;
    Outcome failed;
    failed.problem = ScreenCastProblem{.kind = ScreenCastProblem::Kind::failed, .detail = error.what()};
    adopt(std::move(failed));
    return Start::closed;
  }
  return restoring ? Start::restoring : Start::askingUser;
}

bool PortalFrameGrabber::waitForAnswer(bool restoring) {
  if (finishAttempt(options_.answerWaitInCall)) return true;
  if (attempt_ && options_.log) {
    // Nothing else waits meanwhile: the capture cycles go on, and so does the sound.
    options_.log(restoring ? "capture: the desktop portal has not reopened the screen cast yet \u2014 the screen is "
                             "recorded once it answers (it asks again only if it no longer holds the earlier choice)"
                           : "capture: waiting for the answer to the desktop portal\u2019s share dialog \u2014 the "
                             "screen is recorded once it is answered");
  }
  return false;
}

bool PortalFrameGrabber::finishAttempt(std::optional<std::chrono::milliseconds> wait) {
  std::optional<Outcome> outcome;
  {
    std::unique_lock lock(attempt_->mu);
    const auto answered = [&] { return attempt_->outcome.has_value(); };
    if (wait) {
      attempt_->answered.wait_for(lock, stopping_.get_token(), *wait, answered);
    } else {
      attempt_->answered.wait(lock, stopping_.get_token(), answered);
    }
    if (!attempt_->outcome) return false;
    outcome = std::move(attempt_->outcome);
  }
  attempt_->thread.join();
  attempt_.reset();
  asking_ = false;
  adopt(std::move(*outcome));
  return streams_ != nullptr;
}

PortalFrameGrabber::Outcome PortalFrameGrabber::open(std::stop_token stop) const {
  Outcome outcome;
  try {
    outcome.session =
        std::make_unique<PortalScreenCastSession>(PortalScreenCast::open(options_.portal, readToken(), std::move(stop)));
    std::vector<uint32_t> nodes;
    for (const auto& stream : outcome.session->streams) nodes.push_back(stream.nodeId);
    outcome.streams = std::make_unique<PipeWireScreenStreams>(outcome.session->takePipeWireFd(), nodes);
    if (outcome.session->restoreToken) writeToken(*outcome.session->restoreToken);
    return outcome;
  } catch (const PortalError& error) {
    outcome.streams.reset();  // the streams go before the connection they run on
    outcome.session.reset();
    if (error.code() == PortalError::Code::stopped) return outcome;
    ScreenCastProblem problem{.detail = error.what()};
    switch (error.code()) {
      case PortalError::Code::refused: problem.kind = ScreenCastProblem::Kind::refused; break;
      case PortalError::Code::portalMissing: problem.kind = ScreenCastProblem::Kind::portalMissing; break;
      case PortalError::Code::ended: problem.kind = ScreenCastProblem::Kind::endedWithoutScreen; break;
      case PortalError::Code::failed:
      case PortalError::Code::stopped: problem.kind = ScreenCastProblem::Kind::failed; break;
    }
    // The back-end that answered has been started by the request, so it can be named now.
    if (problem.kind != ScreenCastProblem::Kind::portalMissing) {
      problem.backEnd = PortalScreenCast::screenCastBackEnd(options_.portal);
    }
    outcome.problem = std::move(problem);
  } catch (const PipeWireError& error) {
    outcome.streams.reset();
    outcome.session.reset();
    outcome.problem = ScreenCastProblem{.kind = ScreenCastProblem::Kind::streamFailed, .detail = error.what()};
  }
  return outcome;
}

void PortalFrameGrabber::adopt(Outcome outcome) {
  if (outcome.session && outcome.streams) {
    displays_ = portalDisplays(outcome.session->streams);
    session_ = std::move(outcome.session);
    streams_ = std::move(outcome.streams);
    problem_.reset();
    nextAttempt_.reset();
    loggedProblem_.reset();
    if (options_.log) {
      options_.log("capture: Wayland screen cast open — " + std::to_string(displays_.size()) + " monitor(s) through the desktop portal");
    }
    return;
  }
  dropSession();
  if (!outcome.problem) {
    problem_.reset();  // stopped: nothing to wait for any more
    return;
  }
  problem_ = std::move(outcome.problem);
  refused_ = problem_->kind == ScreenCastProblem::Kind::refused;
  // Counted from the answer: a Start the user took a minute to answer is not retried at once.
  if (refused_) {
    nextAttempt_.reset();
  } else {
    nextAttempt_ = std::chrono::steady_clock::now() + options_.retryAfter;
  }
  if (options_.log && problem_ != loggedProblem_) {
    options_.log("capture: \u26A0\uFE0F screen capture waits \u2014 " + problem_->reason() + " [" + problem_->detail + "]");
    loggedProblem_ = problem_;
  }
}

std::optional<ScreenCastProblem> PortalFrameGrabber::problem() const {
  std::lock_guard lock(mu_);
  return problem_;
}

std::optional<std::chrono::steady_clock::time_point> PortalFrameGrabber::nextAttempt() const {
  std::lock_guard lock(mu_);
  if (streams_) return std::nullopt;
  return nextAttempt_;
}

void PortalFrameGrabber::askAgain() { askedAgain_ = true; }

std::optional<std::string> PortalFrameGrabber::waitingReason() const {
  std::lock_guard lock(mu_);
  if (!problem_) return std::nullopt;
  return problem_->reason();
}

std::vector<PortalDisplay> PortalFrameGrabber::displays() const {
  std::lock_guard lock(mu_);
  return displays_;
}

FramePixels PortalFrameGrabber::grab(uint32_t cgDisplayID) {
  std::chrono::steady_clock::time_point arrivedAt;
  return grab(cgDisplayID, arrivedAt);
}

FramePixels PortalFrameGrabber::grab(uint32_t cgDisplayID, std::chrono::steady_clock::time_point& arrivedAt) {
  std::lock_guard lock(mu_);
  if (!ensureSessionLocked()) throw GrabError::screenRecordingDenied();
  const PortalDisplay* chosen = nullptr;
  for (const auto& display : displays_) {
    if (display.cgDisplayID == cgDisplayID) chosen = &display;
  }
  if (chosen == nullptr && !displays_.empty()) chosen = &displays_.front();
  if (chosen == nullptr) throw GrabError::displayNotFound(cgDisplayID);
  try {
    BgraImage image = streams_->latestFrame(chosen->nodeId, options_.firstFrameWait, &arrivedAt);
    return FramePixels{PixelImage::make(image.width, image.height, image.bytesPerRow, std::move(image.bytes))};
  } catch (const PipeWireError&) {
    if (streams_->hasFailed()) dropSession();
    throw;
  }
}

}  // namespace orlume
