#include "OrlumeCore/OSLifecycle/Linux/PulseDefaultSource.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>

#include "OrlumeCore/Audio/Linux/PulseInputSource.hpp"

namespace orlume::pulse_default_source {

namespace {

struct Query {
  bool serverInfoDone = false;
  std::string defaultSource;
  bool sourceDone = false;
  bool sourceIsInput = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (info != nullptr && info->default_source_name != nullptr) query->defaultSource = info->default_source_name;
  query->serverInfoDone = true;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (eol != 0) {
    query->sourceDone = true;
    return;
  }
  if (info != nullptr) query->sourceIsInput = isPulseInputSource(info);
}

}  // namespace

InputSourceCheck::InputSourceCheck(std::optional<std::string> server, int timeoutMs)
    : server_(std::move(server)), timeoutMs_(timeoutMs) {}

InputSourceCheck::~InputSourceCheck() {
  std::lock_guard lock(mu_);
  disconnectLocked();
}

void InputSourceCheck::disconnectLocked() {
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_ != nullptr) {
    pa_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

InputSourceCheck::Answer InputSourceCheck::ask() {
  std::lock_guard lock(mu_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  const bool reused = context_ != nullptr;
  Outcome outcome = askLocked(deadline);
  // A kept connection may have died with its server since the last question (a restarted
  // sound server): that is only known now, so ask once more on a fresh one, within what is
  // left of the same time limit.
  if (outcome == Outcome::failed && reused) outcome = askLocked(deadline);
  switch (outcome) {
    case Outcome::input: return Answer::input;
    case Outcome::noInput: return Answer::noInput;
    case Outcome::failed: break;
  }
  return Answer::unreachable;
}

InputSourceCheck::Outcome InputSourceCheck::askLocked(Clock::time_point deadline) {
  if (context_ == nullptr) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return Outcome::failed;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "orlume permission check");
    if (context_ == nullptr ||
        pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      disconnectLocked();
      return Outcome::failed;
    }
  }

  // The callbacks point at this query: it must not outlive it, so every way out before both
  // answers came drops the connection with whatever it still had pending.
  Query query;
  bool serverInfoAsked = false;
  bool sourceAsked = false;
  bool failed = false;
  bool done = false;
  while (!failed && !done) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (!PA_CONTEXT_IS_GOOD(state)) {
      failed = true;
      break;
    }
    if (state == PA_CONTEXT_READY) {
      if (!serverInfoAsked) {
        pa_operation* operation = pa_context_get_server_info(context_, onServerInfo, &query);
        if (operation == nullptr) {
          failed = true;
          break;
        }
        pa_operation_unref(operation);
        serverInfoAsked = true;
      } else if (query.serverInfoDone && !sourceAsked) {
        if (query.defaultSource.empty()) {
          done = true;
          break;
        }
        pa_operation* operation =
            pa_context_get_source_info_by_name(context_, query.defaultSource.c_str(), onSourceInfo, &query);
        if (operation == nullptr) {
          failed = true;
          break;
        }
        pa_operation_unref(operation);
        sourceAsked = true;
      } else if (query.sourceDone) {
        done = true;
        break;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      failed = true;
      break;
    }
    if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_) < 0 ||
        pa_mainloop_dispatch(loop_) < 0) {
      failed = true;
    }
  }
  if (failed) {
    disconnectLocked();
    return Outcome::failed;
  }
  return query.sourceIsInput ? Outcome::input : Outcome::noInput;
}

}  // namespace orlume::pulse_default_source
