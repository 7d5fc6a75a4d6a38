#include "OrlumeCore/Audio/Linux/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orlume {

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseConnection> connection, const std::string& name,
                                     const std::string& sourceName, Format format, OnData onData)
    : connection_(std::move(connection)), format_(format), onData_(std::move(onData)) {
  connection_->ensureConnected();
  PulseConnection::Lock lock(*connection_);
  pa_context* context = connection_->contextLocked();
  if (context == nullptr || pa_context_get_state(context) != PA_CONTEXT_READY) {
    throw PulseError(PulseError::Code::noSoundServer, 0);
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, format_.sampleRate, format_.channels};
  pa_channel_map map;
  pa_channel_map_init_auto(&map, format_.channels, PA_CHANNEL_MAP_DEFAULT);
  stream_ = pa_stream_new(context, name.c_str(), &spec, &map);
  if (stream_ == nullptr) throw PulseError(PulseError::Code::streamCreateFailed, pa_context_errno(context));
  pa_stream_set_state_callback(stream_, onState, this);
  pa_stream_set_read_callback(stream_, onRead, this);

  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize = static_cast<uint32_t>(format_.fragmentFrames * pa_frame_size(&spec));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags) < 0) {
    const int status = pa_context_errno(context);
    closeLocked();
    throw PulseError(PulseError::Code::streamStartFailed, status);
  }
  connection_->waitLocked(
      [this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      connection_->timeoutMs());
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    int status = pa_context_errno(context);
    if (status == 0) status = PA_ERR_TIMEOUT;
    closeLocked();
    throw PulseError(PulseError::Code::streamStartFailed, status);
  }
  recording_.store(true);
}

PulseRecordStream::~PulseRecordStream() {
  PulseConnection::Lock lock(*connection_);
  closeLocked();
}

void PulseRecordStream::closeLocked() {
  recording_.store(false);
  if (stream_ == nullptr) return;
  // Callbacks run only under the loop lock, which is held here: once they are cleared, none
  // can reach this object again.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseRecordStream::onState(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseRecordStream*>(userdata);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->recording_.store(false);
  self->connection_->signalLocked();
}

void PulseRecordStream::onRead(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<PulseRecordStream*>(userdata);
  const size_t frameBytes = sizeof(float) * self->format_.channels;
  // Peeking until nothing is left, without asking for the readable size first: every call
  // into the library costs a system call of its own (its check for a fork).
  while (true) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) return;  // nothing left
    // A hole (no data) is dropped unseen: there is nothing to write or to judge.
    if (data != nullptr && frameBytes > 0) {
      forEachDelivery(static_cast<const float*>(data), static_cast<int64_t>(bytes / frameBytes),
                      self->format_.channels, self->format_.deliveryFrames, self->onData_);
    }
    pa_stream_drop(stream);
  }
}

void PulseRecordStream::forEachDelivery(const float* samples, int64_t frames, uint8_t channels,
                                        uint32_t deliveryFrames, const OnData& deliver) {
  const int64_t most = deliveryFrames == 0 ? frames : static_cast<int64_t>(deliveryFrames);
  for (int64_t done = 0; done < frames; done += most) {
    deliver(samples + done * channels, std::min(most, frames - done));
  }
}

}  // namespace orlume
