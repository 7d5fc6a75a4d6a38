#include "OrlumeCore/OSLifecycle/Linux/PulseDefaultSource.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace orlume::pulse_default_source {

namespace {

struct Query {
  bool serverInfoDone = false;
  std::string defaultSource;
  bool sourceDone = false;
  bool sourceFound = false;
  bool sourceIsMonitor = false;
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
  if (info != nullptr) {
    query->sourceFound = true;
    query->sourceIsMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
  }
}

}  // namespace

bool hasInputSource(const std::optional<std::string>& server, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orlume permission check");
  if (context == nullptr) {
    pa_mainloop_free(loop);
    return false;
  }

  Query query;
  bool failed = pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                                   nullptr) < 0;
  bool serverInfoAsked = false;
  bool sourceAsked = false;
  while (!failed) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    if (state == PA_CONTEXT_READY) {
      if (!serverInfoAsked) {
        pa_operation* operation = pa_context_get_server_info(context, onServerInfo, &query);
        if (operation == nullptr) break;
        pa_operation_unref(operation);
        serverInfoAsked = true;
      } else if (query.serverInfoDone && !sourceAsked) {
        if (query.defaultSource.empty()) break;
        pa_operation* operation =
            pa_context_get_source_info_by_name(context, query.defaultSource.c_str(), onSourceInfo, &query);
        if (operation == nullptr) break;
        pa_operation_unref(operation);
        sourceAsked = true;
      } else if (query.sourceDone) {
        break;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0) {
      failed = true;
    }
  }

  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return !failed && query.sourceDone && query.sourceFound && !query.sourceIsMonitor;
}

}  // namespace orlume::pulse_default_source
