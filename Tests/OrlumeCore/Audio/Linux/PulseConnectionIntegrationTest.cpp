// The sound server connection's queries against a private PulseAudio server of the test's own,
// with players of the test's own that play into its sinks, pause (cork) and play again.
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/PrivateSoundServer.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::PrivateSoundServer;
using testing::waitForCondition;

// A player: one playback stream into a sink, fed a tone for as long as the server asks, that
// can be paused (corked) and played again as a media player's pause button does. Throws
// std::runtime_error when the server refuses it.
class Player {
 public:
  Player(const std::string& server, const std::string& sink, const std::string& name, bool paused) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) throw std::runtime_error("no player loop");
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.c_str());
    pa_context_set_state_callback(context_, &Player::signal, this);
    bool connected = pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                           waitLocked([this] {
                             const pa_context_state_t state = pa_context_get_state(context_);
                             return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                           }) &&
                           pa_context_get_state(context_) == PA_CONTEXT_READY;
    if (connected) {
      const pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
      stream_ = pa_stream_new(context_, name.c_str(), &format, nullptr);
      pa_stream_set_state_callback(stream_, &Player::signal, this);
      pa_stream_set_write_callback(stream_, &Player::feed, nullptr);
      const auto flags = paused ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
      connected = pa_stream_connect_playback(stream_, sink.c_str(), nullptr, flags, nullptr, nullptr) >= 0 &&
                  waitLocked([this] {
                    const pa_stream_state_t state = pa_stream_get_state(stream_);
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                  }) &&
                  pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!connected) {
      close();
      throw std::runtime_error("the sound server refused the player " + name);
    }
  }
  ~Player() { close(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Pauses or plays on; returns once the server confirmed it.
  void setPaused(bool paused) {
    pa_threaded_mainloop_lock(loop_);
    bool done = false;
    struct Confirm {
      Player* player;
      bool* done;
    } confirm{this, &done};
    pa_operation* operation = pa_stream_cork(
        stream_, paused ? 1 : 0,
        [](pa_stream*, int, void* userdata) {
          auto* c = static_cast<Confirm*>(userdata);
          *c->done = true;
          pa_threaded_mainloop_signal(c->player->loop_, 0);
        },
        &confirm);
    const bool confirmed = operation != nullptr && waitLocked([&done] { return done; });
    if (operation != nullptr) pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(loop_);
    if (!confirmed) throw std::runtime_error("the sound server did not confirm the pause");
  }

 private:
  static void signal(pa_context*, void* userdata) { pa_threaded_mainloop_signal(static_cast<Player*>(userdata)->loop_, 0); }
  static void signal(pa_stream*, void* userdata) { pa_threaded_mainloop_signal(static_cast<Player*>(userdata)->loop_, 0); }
  // A quiet square tone: a stream that carries only zeros counts as playing nothing.
  static void feed(pa_stream* stream, size_t bytes, void*) {
    std::vector<int16_t> tone(bytes / sizeof(int16_t));
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 96) % 2 == 0 ? 800 : -800;
    pa_stream_write(stream, tone.data(), tone.size() * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
  }

  // With the loop locked: waits until `done` holds or the server has not answered for 5 s.
  bool waitLocked(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The loop's wait has no limit of its own: a timer wakes it.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + 5 * PA_USEC_PER_SEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
          pa_threaded_mainloop_signal(static_cast<Player*>(userdata)->loop_, 0);
        },
        this);
    while (!done() && std::chrono::steady_clock::now() < deadline) pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
  }

  void close() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // guarded by the loop lock
  pa_stream* stream_ = nullptr;    // guarded by the loop lock
};

// What plays into the computer's output is counted by stream: a paused player is not playing,
// however long its stream stays open, nor is one playing into another output.
TEST(PulseConnectionIntegrationTest, CountsThePlayersThatPlayIntoTheOutputButNotThePausedOnes) {
  PrivateSoundServer server;
  PulseConnection connection(PulseConnection::Options{server.address(), "orlume test", 5000});
  const std::optional<PulseConnection::Device> speaker = connection.defaultSinkMonitor();
  ASSERT_TRUE(speaker.has_value());
  const std::string room = std::string(PrivateSoundServer::roomSink) + ".monitor";
  const auto playing = [&](const std::string& monitor) { return connection.streamsPlayingInto(monitor); };
  const auto settlesAt = [&](const std::string& monitor, uint32_t count) {
    return waitForCondition([&] { return playing(monitor) == std::optional<uint32_t>(count); }, 5s);
  };
  EXPECT_EQ(playing(speaker->name), 0u);

  Player music(server.address(), PrivateSoundServer::speakerSink, "music", false);
  Player video(server.address(), PrivateSoundServer::speakerSink, "a paused video", true);
  Player call(server.address(), PrivateSoundServer::roomSink, "a call in the room", false);
  EXPECT_TRUE(settlesAt(speaker->name, 1)) << "found " << playing(speaker->name).value_or(99);
  EXPECT_TRUE(settlesAt(room, 1)) << "found " << playing(room).value_or(99);

  music.setPaused(true);
  EXPECT_TRUE(settlesAt(speaker->name, 0)) << "found " << playing(speaker->name).value_or(99);
  video.setPaused(false);
  music.setPaused(false);
  EXPECT_TRUE(settlesAt(speaker->name, 2)) << "found " << playing(speaker->name).value_or(99);
  call.setPaused(true);
  EXPECT_TRUE(settlesAt(room, 0)) << "found " << playing(room).value_or(99);

  EXPECT_EQ(playing("no-such-output.monitor"), std::nullopt);
}

// The server's news of its sources, each way a microphone comes, goes or becomes the default,
// on each server; a connection made again after the server went listens again.
class PulseConnectionNews : public ::testing::TestWithParam<PrivateSoundServer::Kind> {};

TEST_P(PulseConnectionNews, EverySourceThatComesGoesOrBecomesTheDefaultIsNews) {
  PrivateSoundServer server{PrivateSoundServer::Input::none, GetParam()};
  PulseConnection connection(PulseConnection::Options{server.address(), "orlume test", 5000});
  connection.ensureConnected();
  const auto newsAfter = [&](const std::vector<std::string>& command) {
    const uint64_t before = connection.deviceNews();
    EXPECT_EQ(server.pactl(command), 0);
    return waitForCondition([&] { return connection.deviceNews() > before; }, 30s);
  };
  // An input over the room's monitor, as both servers offer it.
  const std::vector<std::string> plug = {"load-module", "module-remap-source", "source_name=headset",
                                         std::string("master=") + PrivateSoundServer::roomSink + ".monitor"};
  EXPECT_TRUE(newsAfter(plug)) << "a source appears";
  EXPECT_TRUE(newsAfter({"set-default-source", "headset"})) << "the default source changes";
  EXPECT_TRUE(newsAfter({"set-source-mute", "headset", "1"})) << "a source changes";
  EXPECT_TRUE(newsAfter({"unload-module", "module-remap-source"})) << "a source goes";

  server.restart();
  connection.ensureConnected();
  EXPECT_TRUE(newsAfter(plug)) << "a source appears on the server that came back";
}

INSTANTIATE_TEST_SUITE_P(EachSoundServer, PulseConnectionNews,
                         ::testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const ::testing::TestParamInfo<PrivateSoundServer::Kind>& info) {
                           return std::string(info.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio"
                                                                                                 : "PipeWire");
                         });

}  // namespace
}  // namespace orlume
