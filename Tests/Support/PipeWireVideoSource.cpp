#include "Support/PipeWireVideoSource.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orlume::testing {

struct PipeWireVideoSource::State {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_source* timer = nullptr;
  pw_stream_state streamState = PW_STREAM_STATE_UNCONNECTED;
  int width = 0;
  int height = 0;
  uint64_t sent = 0;                        // guarded by the loop's lock
  bool onlyChanges = false;
  std::atomic<bool> changed{true};          // a picture not sent yet
  std::mutex pictureMu;
  std::shared_ptr<const PixelImage> picture;  // guarded by pictureMu
};

namespace {

using State = PipeWireVideoSource::State;

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* s = static_cast<State*>(data);
  s->streamState = state;
  if (state == PW_STREAM_STATE_STREAMING) s->changed = true;
  pw_thread_loop_signal(s->loop, false);
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* s = static_cast<State*>(data);
  if (param == nullptr || id != SPA_PARAM_Format) return;
  const int stride = s->width * 4;
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(stride * s->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
  pw_stream_update_params(s->stream, params, 1);
}

void onProcess(void* data) {
  auto* s = static_cast<State*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream);
  if (buffer == nullptr) return;
  spa_data& plane = buffer->buffer->datas[0];
  const size_t stride = static_cast<size_t>(s->width) * 4;
  if (plane.data == nullptr || plane.maxsize < stride * static_cast<size_t>(s->height)) {
    pw_stream_queue_buffer(s->stream, buffer);
    return;
  }
  std::shared_ptr<const PixelImage> picture;
  {
    std::lock_guard lock(s->pictureMu);
    picture = s->picture;
  }
  auto* out = static_cast<uint8_t*>(plane.data);
  for (int y = 0; y < s->height; ++y) {
    if (picture) {
      std::memcpy(out + stride * static_cast<size_t>(y), picture->row(y), stride);
    } else {
      std::memset(out + stride * static_cast<size_t>(y), 0xff, stride);
    }
  }
  plane.chunk->offset = 0;
  plane.chunk->size = static_cast<uint32_t>(stride * static_cast<size_t>(s->height));
  plane.chunk->stride = static_cast<int32_t>(stride);
  plane.chunk->flags = 0;
  pw_stream_queue_buffer(s->stream, buffer);
  ++s->sent;
}

// Frames are sent only while somebody listens; the timer paces them, as the source drives itself.
void onTimer(void* data, uint64_t) {
  auto* s = static_cast<State*>(data);
  if (s->streamState != PW_STREAM_STATE_STREAMING) return;
  if (s->onlyChanges && !s->changed.exchange(false)) return;
  pw_stream_trigger_process(s->stream);
}

const pw_stream_events streamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.param_changed = onParamChanged;
  events.process = onProcess;
  return events;
}();

}  // namespace

PipeWireVideoSource::PipeWireVideoSource(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  State& s = *state_;
  s.width = options_.width;
  s.height = options_.height;
  s.onlyChanges = options_.onlyChanges;
  s.loop = pw_thread_loop_new("test-video-source", nullptr);
  if (s.loop == nullptr) throw std::runtime_error("no PipeWire loop for the test's video source");
  s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
  if (s.context == nullptr || pw_thread_loop_start(s.loop) < 0) {
    throw std::runtime_error("no PipeWire context for the test's video source");
  }
  pw_thread_loop_lock(s.loop);
  s.core = pw_context_connect(s.context, pw_properties_new(PW_KEY_REMOTE_NAME, options_.socket.c_str(), nullptr), 0);
  if (s.core == nullptr) {
    pw_thread_loop_unlock(s.loop);
    throw std::runtime_error("the test's video source cannot reach PipeWire at " + options_.socket.string());
  }
  s.stream = pw_stream_new(s.core, "test-screen",
                           pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                             PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (s.stream == nullptr) {
    pw_thread_loop_unlock(s.loop);
    throw std::runtime_error("no PipeWire stream for the test's video source");
  }
  pw_stream_add_listener(s.stream, &s.listener, &streamEvents, &s);
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height));
  const spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(options_.framesPerSecond), 1);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
  const int r = pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                  static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (r < 0) {
    pw_thread_loop_unlock(s.loop);
    throw std::runtime_error(std::string("the test's video source cannot connect: ") + std::strerror(-r));
  }
  s.timer = pw_loop_add_timer(pw_thread_loop_get_loop(s.loop), onTimer, &s);
  timespec first{0, 1};
  timespec period{0, 1'000'000'000L / options_.framesPerSecond};
  pw_loop_update_timer(pw_thread_loop_get_loop(s.loop), s.timer, &first, &period, false);

  timespec deadline{};
  pw_thread_loop_get_time(s.loop, &deadline, 20'000'000'000LL);
  while ((s.streamState != PW_STREAM_STATE_PAUSED && s.streamState != PW_STREAM_STATE_STREAMING) ||
         pw_stream_get_node_id(s.stream) == SPA_ID_INVALID) {
    if (s.streamState == PW_STREAM_STATE_ERROR || pw_thread_loop_timed_wait_full(s.loop, &deadline) != 0) break;
  }
  nodeId_ = pw_stream_get_node_id(s.stream);
  const bool ready = nodeId_ != SPA_ID_INVALID && s.streamState != PW_STREAM_STATE_ERROR;
  pw_thread_loop_unlock(s.loop);
  if (!ready) throw std::runtime_error("the test's video source never came up on PipeWire");
}

PipeWireVideoSource::~PipeWireVideoSource() {
  State& s = *state_;
  if (s.loop != nullptr) pw_thread_loop_stop(s.loop);
  if (s.timer != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(s.loop), s.timer);
  if (s.stream != nullptr) {
    spa_hook_remove(&s.listener);
    pw_stream_destroy(s.stream);
  }
  if (s.core != nullptr) pw_core_disconnect(s.core);
  if (s.context != nullptr) pw_context_destroy(s.context);
  if (s.loop != nullptr) pw_thread_loop_destroy(s.loop);
}

void PipeWireVideoSource::show(std::shared_ptr<const PixelImage> picture) {
  if (!picture || picture->width() != options_.width || picture->height() != options_.height) {
    throw std::invalid_argument("the test's video source sends only pictures of its own size");
  }
  std::lock_guard lock(state_->pictureMu);
  state_->picture = std::move(picture);
  state_->changed = true;
}

uint64_t PipeWireVideoSource::framesSent() const {
  pw_thread_loop_lock(state_->loop);
  const uint64_t sent = state_->sent;
  pw_thread_loop_unlock(state_->loop);
  return sent;
}

}  // namespace orlume::testing
