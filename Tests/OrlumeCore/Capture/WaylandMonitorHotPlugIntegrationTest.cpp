// A monitor plugged in while the Wayland screen cast runs: the compositor is a real headless
// sway (which adds an output on request) and PipeWire is the session's own; the portal's screen
// cast, which cannot start a cast on a machine without a GPU, is played on the session's bus by
// the test with its real names, methods and signals. The grabber sees the new output, reopens
// the cast with the kept restore token, and takes the monitors of the new session.
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/buffers.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "Support/FakeBusService.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::waitForCondition;
using testing::WaylandSession;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

int connectTo(const std::filesystem::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A small video source on the session's PipeWire, standing for the compositor's monitor
// stream: the grabber's streams link to its node as they would to a real cast's.
class VideoSourceNode {
 public:
  explicit VideoSourceNode(const std::filesystem::path& socketPath) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("test-monitor", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    pw_thread_loop_start(loop_);
    pw_thread_loop_lock(loop_);
    const int fd = connectTo(socketPath);
    core_ = fd >= 0 ? pw_context_connect_fd(context_, fd, nullptr, 0) : nullptr;
    if (core_ != nullptr) {
      stream_ = pw_stream_new(core_, "test-monitor",
                              pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
      static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.param_changed = paramChanged;
        return e;
      }();
      pw_stream_add_listener(stream_, &listener_, &events, this);
      uint8_t buffer[1024];
      spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
      const spa_rectangle size = SPA_RECTANGLE(64, 64);
      const spa_fraction rate = SPA_FRACTION(5, 1);
      const spa_pod* params[1];
      params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
          SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
          SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
          SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
      pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
    pw_thread_loop_unlock(loop_);
  }
  ~VideoSourceNode() {
    pw_thread_loop_stop(loop_);
    if (stream_ != nullptr) pw_stream_destroy(stream_);
    if (core_ != nullptr) pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
  }
  VideoSourceNode(const VideoSourceNode&) = delete;
  VideoSourceNode& operator=(const VideoSourceNode&) = delete;

  // Its node number once PipeWire gave it one; SPA_ID_INVALID before.
  uint32_t nodeId() {
    if (stream_ == nullptr) return SPA_ID_INVALID;
    pw_thread_loop_lock(loop_);
    const uint32_t id = pw_stream_get_node_id(stream_);
    pw_thread_loop_unlock(loop_);
    return id;
  }

 private:
  static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<VideoSourceNode*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(64 * 64 * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(64 * 4), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr)));
    pw_stream_update_params(self->stream_, params, 1);
  }

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
};

// The portal's ScreenCast: every request answered at once; each Start shares as many monitors
// as the compositor has outputs at that moment, and hands out a restore token.
class FakeScreenCastPortal {
 public:
  FakeScreenCastPortal(const std::string& busAddress, std::filesystem::path pipeWireSocket,
                       std::function<size_t()> monitorCount, uint32_t nodeId)
      : pipeWireSocket_(std::move(pipeWireSocket)),
        monitorCount_(std::move(monitorCount)),
        nodeId_(nodeId),
        service_(busAddress) {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AvailableSourceTypes", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AvailableCursorModes", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", createSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SelectSources", "oa{sv}", "o", selectSources, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Start", "osa{sv}", "o", start, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", openPipeWireRemote, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    service_.addObject(portalPath, "org.freedesktop.portal.ScreenCast", table, this);
    service_.own("org.freedesktop.portal.Desktop");
    service_.serve();
  }

  int starts() {
    std::lock_guard lock(mu_);
    return starts_;
  }
  // The restore token each SelectSources carried ("" for none).
  std::vector<std::string> tokensAsked() {
    std::lock_guard lock(mu_);
    return tokensAsked_;
  }

 private:
  struct Options {
    std::string handleToken;
    std::string restoreToken;
  };

  static int readOptions(sd_bus_message* m, Options& options) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      const char* type = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0 || (r = sd_bus_message_peek_type(m, nullptr, &type)) < 0) return r;
      if (std::strcmp(type, "s") == 0) {
        const char* value = nullptr;
        if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
        if (std::strcmp(key, "handle_token") == 0) options.handleToken = value;
        if (std::strcmp(key, "restore_token") == 0) options.restoreToken = value;
      } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
        return r;
      }
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
  }

  static std::string requestPath(sd_bus_message* m, const std::string& token) {
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(portalPath) + "/request/" + sender + "/" + token;
  }

  // Replies with the request's path, then answers it; `results` appends the entries.
  template <typename Results>
  static int answer(sd_bus_message* call, const Options& options, Results&& results) {
    const std::string path = requestPath(call, options.handleToken);
    int r = sd_bus_reply_method_return(call, "o", path.c_str());
    if (r < 0) return r;
    sd_bus_message* signal = nullptr;
    if ((r = sd_bus_message_new_signal(sd_bus_message_get_bus(call), &signal, path.c_str(),
                                       "org.freedesktop.portal.Request", "Response")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_append(signal, "u", 0u)) >= 0 && (r = sd_bus_message_open_container(signal, 'a', "{sv}")) >= 0 &&
        (r = results(signal)) >= 0 && (r = sd_bus_message_close_container(signal)) >= 0) {
      r = sd_bus_send(nullptr, signal, nullptr);
    }
    sd_bus_message_unref(signal);
    return r;
  }

  static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void*, sd_bus_error*) {
    const uint32_t value = std::strcmp(name, "version") == 0 ? 4u : std::strcmp(name, "AvailableSourceTypes") == 0 ? 1u : 2u;
    return sd_bus_message_append(reply, "u", value);
  }

  static int createSession(sd_bus_message* m, void*, sd_bus_error*) {
    Options options;
    if (const int r = readOptions(m, options); r < 0) return r;
    return answer(m, options, [](sd_bus_message* s) {
      return sd_bus_message_append(s, "{sv}", "session_handle", "o", "/org/freedesktop/portal/desktop/session/1_1/cast");
    });
  }

  static int selectSources(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeScreenCastPortal*>(userdata);
    const char* session = nullptr;
    Options options;
    int r = sd_bus_message_read(m, "o", &session);
    if (r < 0 || (r = readOptions(m, options)) < 0) return r;
    {
      std::lock_guard lock(self->mu_);
      self->tokensAsked_.push_back(options.restoreToken);
    }
    return answer(m, options, [](sd_bus_message*) { return 0; });
  }

  static int start(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeScreenCastPortal*>(userdata);
    const char* session = nullptr;
    const char* parent = nullptr;
    Options options;
    int r = sd_bus_message_read(m, "os", &session, &parent);
    if (r < 0 || (r = readOptions(m, options)) < 0) return r;
    int starts = 0;
    {
      std::lock_guard lock(self->mu_);
      starts = ++self->starts_;
    }
    const size_t monitors = self->monitorCount_();
    return answer(m, options, [&](sd_bus_message* s) {
      int q = sd_bus_message_open_container(s, 'e', "sv");
      if (q >= 0) q = sd_bus_message_append(s, "s", "streams");
      if (q >= 0) q = sd_bus_message_open_container(s, 'v', "a(ua{sv})");
      if (q >= 0) q = sd_bus_message_open_container(s, 'a', "(ua{sv})");
      for (size_t i = 0; q >= 0 && i < monitors; ++i) {
        // Outputs side by side, 1280 wide, as sway places new ones.
        q = sd_bus_message_append(s, "(ua{sv})", self->nodeId_, 2, "position", "(ii)",
                                  static_cast<int32_t>(1280 * i), 0, "size", "(ii)", 1280, 720);
      }
      if (q >= 0) q = sd_bus_message_close_container(s);
      if (q >= 0) q = sd_bus_message_close_container(s);
      if (q >= 0) q = sd_bus_message_close_container(s);
      const std::string token = "restore-" + std::to_string(starts);
      if (q >= 0) q = sd_bus_message_append(s, "{sv}", "restore_token", "s", token.c_str());
      return q;
    });
  }

  static int openPipeWireRemote(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeScreenCastPortal*>(userdata);
    const int fd = connectTo(self->pipeWireSocket_);
    if (fd < 0) return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "no PipeWire");
    const int r = sd_bus_reply_method_return(m, "h", fd);  // the reply holds its own copy
    ::close(fd);
    return r;
  }

  std::filesystem::path pipeWireSocket_;
  std::function<size_t()> monitorCount_;
  uint32_t nodeId_;  // every monitor's stream comes from this node
  std::mutex mu_;
  int starts_ = 0;
  std::vector<std::string> tokensAsked_;
  testing::FakeBusService service_;  // last: it stops serving before the state above goes
};

TEST(WaylandMonitorHotPlugIntegrationTest, AMonitorPluggedInReopensTheCastWithTheTokenAndItsMonitors) {
  if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
  if (!WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  WaylandSession session(WaylandSession::Options{.portal = false});
  auto outputs =
      std::make_shared<WaylandOutputWatch>((session.runtimeDirectory() / session.waylandDisplay()).string());
  VideoSourceNode monitor(session.runtimeDirectory() / "pipewire-0");
  ASSERT_TRUE(waitForCondition([&] { return monitor.nodeId() != SPA_ID_INVALID; }, 10s));
  FakeScreenCastPortal portal(session.busAddress(), session.runtimeDirectory() / "pipewire-0",
                              [outputs] { return outputs->outputs().size(); }, monitor.nodeId());

  testing::TemporaryDirectory state;
  std::mutex logMu;
  std::vector<std::string> lines;
  PortalFrameGrabber::Options options;
  options.stateDirectory = state.path();
  options.portal.busAddress = session.busAddress();
  options.retryAfter = 0ms;
  options.outputs = outputs;
  options.log = [&](std::string_view line) {
    std::lock_guard lock(logMu);
    lines.emplace_back(line);
  };
  const auto logged = [&](const std::string& part) {
    std::lock_guard lock(logMu);
    for (const auto& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  };
  PortalFrameGrabber grabber(std::move(options));

  ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
  EXPECT_EQ(portal.starts(), 1);
  EXPECT_EQ(grabber.displays().size(), 1u);
  // Nothing changed: the open cast stays.
  ASSERT_TRUE(grabber.ensureSession());
  EXPECT_EQ(portal.starts(), 1);

  ASSERT_EQ(session.swaymsg({"create_output"}), 0);
  ASSERT_TRUE(waitForCondition([&] { return grabber.ensureSession() && portal.starts() == 2; }, 10s));
  EXPECT_TRUE(logged("capture: the monitors changed — reopening the screen cast"));
  const auto displays = grabber.displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].x, 0);
  EXPECT_EQ(displays[1].x, 1280);
  EXPECT_NE(displays[0].cgDisplayID, displays[1].cgDisplayID);
  // The second session was asked with the first one's token: nobody is asked again.
  EXPECT_EQ(portal.tokensAsked(), (std::vector<std::string>{"", "restore-1"}));
  EXPECT_FALSE(logged("the screen cast ended"));

  ASSERT_TRUE(grabber.ensureSession());
  EXPECT_EQ(portal.starts(), 2);
}

}  // namespace
}  // namespace orlume
