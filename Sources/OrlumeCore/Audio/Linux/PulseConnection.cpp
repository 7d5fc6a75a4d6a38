#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <vector>

#include "OrlumeCore/Audio/Linux/PulseInputSource.hpp"

namespace orlume {

namespace {

std::string describe(PulseError::Code code, int status) {
  const std::string detail = "(" + std::to_string(status) + ": " + pa_strerror(status) + ")";
  switch (code) {
    case PulseError::Code::noSoundServer: return "no sound server";
    case PulseError::Code::requestFailed: return "sound server request failed " + detail;
    case PulseError::Code::streamCreateFailed: return "recording stream create failed " + detail;
    case PulseError::Code::streamStartFailed: return "recording stream start failed " + detail;
  }
  return "sound server error " + detail;
}

void onContextState(pa_context*, void* userdata) { static_cast<PulseConnection*>(userdata)->signalLocked(); }

void onOperationState(pa_operation*, void* userdata) { static_cast<PulseConnection*>(userdata)->signalLocked(); }

// A source appeared, changed or went, or the server's defaults changed (the default source
// among them): what may let a microphone that found no input start now.
void onSubscription(pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata) {
  const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    static_cast<PulseConnection*>(userdata)->noteDeviceNews();
  }
}

void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  static_cast<PulseConnection*>(userdata)->signalLocked();
}

struct ServerInfoQuery {
  bool sink = false;
  std::string name;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerInfoQuery*>(userdata);
  if (info == nullptr) return;
  const char* name = query->sink ? info->default_sink_name : info->default_source_name;
  if (name != nullptr) query->name = name;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  *static_cast<std::optional<PulseConnection::Device>*>(userdata) =
      PulseConnection::Device{info->name, info->sample_spec.rate, info->sample_spec.channels, isPulseInputSource(info)};
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
  *static_cast<std::optional<PulseConnection::Device>*>(userdata) =
      PulseConnection::Device{info->monitor_source_name, info->sample_spec.rate, info->sample_spec.channels, false};
}

struct PlayingQuery {
  std::string monitorSource;
  std::optional<uint32_t> sink;  // its index, once found
  std::vector<uint32_t> playing;  // the sink inputs that play into it, unmuted
};

void onSinkOfMonitor(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<PlayingQuery*>(userdata);
  if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
  if (query->monitorSource == info->monitor_source_name) query->sink = info->index;
}

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* query = static_cast<PlayingQuery*>(userdata);
  if (eol != 0 || info == nullptr) return;
  if (!query->sink || info->sink != *query->sink || info->corked != 0) return;
  // A muted stream, or one at no volume, puts nothing into the sink.
  if (info->mute != 0 || pa_cvolume_is_muted(&info->volume) != 0) return;
  query->playing.push_back(info->index);
}

struct Listening {
  PulseConnection* connection = nullptr;
  bool heard = false;
  bool ended = false;  // the stream failed or was ended
};

void onLevelRead(pa_stream* stream, size_t, void* userdata) {
  auto* listening = static_cast<Listening*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) break;
    if (bytes == 0) break;
    // A hole (no data) says nothing; samples of exact zero are silence, as the recording judges.
    if (data != nullptr) {
      const auto* samples = static_cast<const float*>(data);
      for (size_t i = 0; i < bytes / sizeof(float); ++i) {
        if (samples[i] != 0.0f) listening->heard = true;
      }
    }
    pa_stream_drop(stream);
  }
  if (listening->heard) listening->connection->signalLocked();
}

void onLevelState(pa_stream* stream, void* userdata) {
  auto* listening = static_cast<Listening*>(userdata);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    listening->ended = true;
    listening->connection->signalLocked();
  }
}

}  // namespace

PulseError::PulseError(Code code, int status) : std::runtime_error(describe(code, status)), code_(code), status_(status) {}

PulseConnection::Lock::Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

PulseConnection::PulseConnection(Options options) : options_(std::move(options)) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) throw std::runtime_error("cannot create the sound server loop");
  pa_threaded_mainloop_set_name(loop_, "orlume-pulse");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    throw std::runtime_error("cannot start the sound server loop");
  }
}

PulseConnection::~PulseConnection() {
  {
    Lock lock(*this);
    dropContextLocked();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseConnection::signalLocked() { pa_threaded_mainloop_signal(loop_, 0); }

bool PulseConnection::waitLocked(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The loop's wait has no time limit of its own: a timer on the loop wakes it at the deadline.
  pa_time_event* timer = nullptr;
  if (context_ != nullptr) {
    timer = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC,
                                  onTimer, this);
  }
  while (!done() && std::chrono::steady_clock::now() < deadline) pa_threaded_mainloop_wait(loop_);
  if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  return done();
}

void PulseConnection::dropContextLocked() {
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseConnection::connectLocked() {
  // A context that failed stays failed; a server that came back needs a new one.
  dropContextLocked();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_.applicationName.c_str());
  if (context_ == nullptr) throw PulseError(PulseError::Code::noSoundServer, PA_ERR_INTERNAL);
  pa_context_set_state_callback(context_, onContextState, this);
  if (pa_context_connect(context_, options_.server ? options_.server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    const int status = pa_context_errno(context_);
    dropContextLocked();
    throw PulseError(PulseError::Code::noSoundServer, status);
  }
  waitLocked(
      [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      options_.timeoutMs);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    const int status = pa_context_errno(context_);
    dropContextLocked();
    throw PulseError(PulseError::Code::noSoundServer, status == 0 ? PA_ERR_TIMEOUT : status);
  }
  // Waited for, so that news of anything that changes once the connection is made is heard; a
  // server that refuses leaves the retries to their back-off alone, and the connection stands.
  pa_context_set_subscribe_callback(context_, onSubscription, this);
  try {
    completeLocked(pa_context_subscribe(
        context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr));
  } catch (const PulseError&) {
  }
}

void PulseConnection::ensureConnected() {
  Lock lock(*this);
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return;
  connectLocked();
}

bool PulseConnection::completeLocked(pa_operation* operation) {
  if (operation == nullptr) return false;
  pa_operation_set_state_callback(operation, onOperationState, this);
  waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, options_.timeoutMs);
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  if (!done) {
    // A server that went away during the request is the same as no server at all.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) throw PulseError(PulseError::Code::noSoundServer, 0);
    throw PulseError(PulseError::Code::requestFailed, pa_context_errno(context_));
  }
  return true;
}

std::string PulseConnection::defaultNameLocked(bool sink) {
  ServerInfoQuery query;
  query.sink = sink;
  completeLocked(pa_context_get_server_info(context_, onServerInfo, &query));
  return query.name;
}

std::optional<PulseConnection::Device> PulseConnection::defaultSource() {
  ensureConnected();
  Lock lock(*this);
  const std::string name = defaultNameLocked(false);
  if (name.empty()) return std::nullopt;
  std::optional<Device> device;
  completeLocked(pa_context_get_source_info_by_name(context_, name.c_str(), onSourceInfo, &device));
  return device;
}

std::optional<PulseConnection::Device> PulseConnection::defaultSinkMonitor() {
  ensureConnected();
  Lock lock(*this);
  const std::string name = defaultNameLocked(true);
  if (name.empty()) return std::nullopt;
  std::optional<Device> device;
  completeLocked(pa_context_get_sink_info_by_name(context_, name.c_str(), onSinkInfo, &device));
  return device;
}

std::optional<uint32_t> PulseConnection::streamsPlayingInto(const std::string& monitorSource, int listenMs) {
  ensureConnected();
  Lock lock(*this);
  PlayingQuery query;
  query.monitorSource = monitorSource;
  completeLocked(pa_context_get_sink_info_list(context_, onSinkOfMonitor, &query));
  if (!query.sink) return std::nullopt;
  completeLocked(pa_context_get_sink_input_info_list(context_, onSinkInput, &query));
  uint32_t heard = 0;
  for (const uint32_t sinkInput : query.playing) heard += heardLocked(sinkInput, monitorSource, listenMs) ? 1 : 0;
  return heard;
}

bool PulseConnection::heardLocked(uint32_t sinkInput, const std::string& monitorSource, int listenMs) {
  // The stream's own output, as peaks a few dozen times a second: cheap, and enough to tell
  // sound from zeros.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
  pa_stream* stream = pa_stream_new(context_, "Orlume level", &spec, nullptr);
  if (stream == nullptr) return false;
  Listening listening{.connection = this};
  pa_stream_set_read_callback(stream, onLevelRead, &listening);
  pa_stream_set_state_callback(stream, onLevelState, &listening);
  bool heard = false;
  if (pa_stream_set_monitor_stream(stream, sinkInput) == 0) {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = sizeof(float);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream, monitorSource.c_str(), &attributes, flags) == 0) {
      waitLocked([&listening] { return listening.heard || listening.ended; }, listenMs);
      heard = listening.heard;
      pa_stream_disconnect(stream);
    }
  }
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_unref(stream);
  return heard;
}

}  // namespace orlume
