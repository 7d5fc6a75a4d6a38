#include "OrlumeCore/Capture/Linux/PipeWireScreenStreams.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace orlume {

namespace {

struct Stream {
  PipeWireScreenStreams::State* owner = nullptr;
  uint32_t nodeId = 0;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  bool hasFormat = false;
  bool failed = false;
  pw_buffer* held = nullptr;  // the newest delivered buffer, kept until a newer one arrives
  std::chrono::steady_clock::time_point heldSince{};  // when `held` arrived
};

void initPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireScreenStreams::State {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  bool coreFailed = false;
  std::vector<std::unique_ptr<Stream>> streams;
};

namespace {

void onCoreError(void* data, uint32_t id, int, int, const char*) {
  auto* state = static_cast<PipeWireScreenStreams::State*>(data);
  if (id == PW_ID_CORE) state->coreFailed = true;
  pw_thread_loop_signal(state->loop, false);
}

const pw_core_events coreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = onCoreError;
  return events;
}();

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* stream = static_cast<Stream*>(data);
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) stream->failed = true;
  pw_thread_loop_signal(stream->owner->loop, false);
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* stream = static_cast<Stream*>(data);
  if (param == nullptr || id != SPA_PARAM_Format) return;
  uint32_t mediaType = 0;
  uint32_t mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  if (spa_format_video_raw_parse(param, &stream->format) < 0) return;
  stream->hasFormat = true;

  // Memory the process can map: shared memory from the compositor, no GPU buffers.
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  pw_stream_update_params(stream->stream, params, 1);
}

void onProcess(void* data) {
  auto* stream = static_cast<Stream*>(data);
  pw_buffer* newest = nullptr;
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream->stream)) {
    if (newest != nullptr) pw_stream_queue_buffer(stream->stream, newest);
    newest = next;
  }
  if (newest == nullptr) return;
  const spa_buffer* buffer = newest->buffer;
  const bool usable = buffer->n_datas > 0 && buffer->datas[0].data != nullptr && buffer->datas[0].chunk != nullptr &&
                      buffer->datas[0].chunk->size > 0 && (buffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
  if (!usable) {
    pw_stream_queue_buffer(stream->stream, newest);
    return;
  }
  if (stream->held != nullptr) pw_stream_queue_buffer(stream->stream, stream->held);
  stream->held = newest;
  stream->heldSince = std::chrono::steady_clock::now();
  pw_thread_loop_signal(stream->owner->loop, false);
}

const pw_stream_events streamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.param_changed = onParamChanged;
  events.process = onProcess;
  return events;
}();

// Copies the held buffer out as BGRA. Needs the loop lock.
BgraImage copyFrame(const Stream& stream) {
  const spa_data& data = stream.held->buffer->datas[0];
  const uint32_t width = stream.format.size.width;
  const uint32_t height = stream.format.size.height;
  const int32_t chunkStride = data.chunk->stride;
  const size_t stride = chunkStride > 0 ? static_cast<size_t>(chunkStride) : static_cast<size_t>(width) * 4;
  const size_t offset = data.chunk->offset % data.maxsize;
  if (width == 0 || height == 0 || stride < static_cast<size_t>(width) * 4 ||
      offset + stride * (height - 1) + static_cast<size_t>(width) * 4 > data.maxsize) {
    throw PipeWireError("a screen frame does not fit its buffer");
  }
  const bool swapRedBlue = stream.format.format == SPA_VIDEO_FORMAT_RGBx || stream.format.format == SPA_VIDEO_FORMAT_RGBA;
  BgraImage image;
  image.width = width;
  image.height = height;
  image.bytesPerRow = static_cast<size_t>(width) * 4;
  image.bytes.resize(image.bytesPerRow * height);
  const auto* source = static_cast<const uint8_t*>(data.data) + offset;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* in = source + stride * row;
    uint8_t* out = image.bytes.data() + image.bytesPerRow * row;
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = swapRedBlue ? in[2] : in[0];
      out[1] = in[1];
      out[2] = swapRedBlue ? in[0] : in[2];
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace

PipeWireScreenStreams::PipeWireScreenStreams(int fd, const std::vector<uint32_t>& nodeIds) : state_(std::make_unique<State>()) {
  initPipeWire();
  State& s = *state_;
  s.loop = pw_thread_loop_new("orlume-screen", nullptr);
  if (s.loop == nullptr) {
    ::close(fd);
    throw PipeWireError("no PipeWire loop");
  }
  s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
  if (s.context == nullptr || pw_thread_loop_start(s.loop) < 0) {
    ::close(fd);
    throw PipeWireError("no PipeWire context");
  }
  pw_thread_loop_lock(s.loop);
  s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);  // takes the descriptor
  if (s.core == nullptr) {
    pw_thread_loop_unlock(s.loop);
    throw PipeWireError("the screen cast's PipeWire connection failed");
  }
  pw_core_add_listener(s.core, &s.coreListener, &coreEvents, &s);
  for (const uint32_t nodeId : nodeIds) {
    auto stream = std::make_unique<Stream>();
    stream->owner = &s;
    stream->nodeId = nodeId;
    stream->stream = pw_stream_new(s.core, "orlume-screen",
                                   pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                     PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (stream->stream == nullptr) {
      pw_thread_loop_unlock(s.loop);
      throw PipeWireError("no PipeWire stream for a monitor");
    }
    pw_stream_add_listener(stream->stream, &stream->listener, &streamEvents, stream.get());
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    // The capture tick reads at most a few frames a second; a low rate keeps the compositor's
    // copying cheap on a busy screen.
    const spa_fraction defaultRate = SPA_FRACTION(5, 1);
    const spa_fraction minRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(60, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    const int r = pw_stream_connect(stream->stream, PW_DIRECTION_INPUT, nodeId,
                                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                    params, 1);
    if (r < 0) {
      pw_thread_loop_unlock(s.loop);
      throw PipeWireError(std::string("a monitor's stream cannot connect: ") + std::strerror(-r));
    }
    s.streams.push_back(std::move(stream));
  }
  pw_thread_loop_unlock(s.loop);
}

PipeWireScreenStreams::~PipeWireScreenStreams() {
  State& s = *state_;
  if (s.loop != nullptr) pw_thread_loop_stop(s.loop);
  for (auto& stream : s.streams) {
    if (stream->stream != nullptr) {
      if (stream->held != nullptr) pw_stream_queue_buffer(stream->stream, stream->held);
      spa_hook_remove(&stream->listener);
      pw_stream_destroy(stream->stream);
    }
  }
  if (s.core != nullptr) {
    spa_hook_remove(&s.coreListener);
    pw_core_disconnect(s.core);
  }
  if (s.context != nullptr) pw_context_destroy(s.context);
  if (s.loop != nullptr) pw_thread_loop_destroy(s.loop);
}

bool PipeWireScreenStreams::hasFailed() const {
  State& s = *state_;
  pw_thread_loop_lock(s.loop);
  bool failed = s.coreFailed;
  for (const auto& stream : s.streams) failed = failed || stream->failed;
  pw_thread_loop_unlock(s.loop);
  return failed;
}

BgraImage PipeWireScreenStreams::latestFrame(uint32_t nodeId, std::chrono::milliseconds wait,
                                             std::chrono::steady_clock::time_point* arrivedAt) {
  State& s = *state_;
  Stream* stream = nullptr;
  for (auto& candidate : s.streams) {
    if (candidate->nodeId == nodeId) stream = candidate.get();
  }
  if (stream == nullptr) throw PipeWireError("no screen stream for node " + std::to_string(nodeId));
  pw_thread_loop_lock(s.loop);
  timespec deadline{};
  pw_thread_loop_get_time(s.loop, &deadline, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
  while ((stream->held == nullptr || !stream->hasFormat) && !stream->failed && !s.coreFailed) {
    if (pw_thread_loop_timed_wait_full(s.loop, &deadline) != 0) break;
  }
  if (stream->failed || s.coreFailed) {
    pw_thread_loop_unlock(s.loop);
    throw PipeWireError("the monitor's screen stream ended");
  }
  if (stream->held == nullptr || !stream->hasFormat) {
    pw_thread_loop_unlock(s.loop);
    throw PipeWireError("the monitor's screen stream delivered no frame in time");
  }
  try {
    BgraImage image = copyFrame(*stream);
    if (arrivedAt != nullptr) *arrivedAt = stream->heldSince;
    pw_thread_loop_unlock(s.loop);
    return image;
  } catch (...) {
    pw_thread_loop_unlock(s.loop);
    throw;
  }
}

}  // namespace orlume
