// The process's one connection to the sound server (PulseAudio, or PipeWire through its
// PulseAudio service), shared by the microphone and system-audio sources. It runs libpulse's
// threaded main loop, on which every stream callback is delivered. A server that went away is
// reconnected on the next request; a server is never spawned. Thread-safe, except that no
// method may be called from the loop thread (that is, from a stream callback).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace orlume {

class PulseError : public std::runtime_error {
 public:
  enum class Code {
    noSoundServer,        // the server cannot be reached
    requestFailed,        // a query was refused or the server went away during it
    streamCreateFailed,   // the recording stream could not be made
    streamStartFailed,    // the recording stream did not begin to record
  };

  // `status` is libpulse's error number (0 when there is none).
  PulseError(Code code, int status);

  Code code() const noexcept { return code_; }
  int status() const noexcept { return status_; }

 private:
  Code code_;
  int status_;
};

class PulseConnection {
 public:
  struct Options {
    std::optional<std::string> server;  // "unix:/path/native"; nothing: the user's own server
    std::string applicationName = "Orlume";
    int timeoutMs = 5000;               // limit of connecting and of each query
  };

  // A sound device as a recording stream needs it.
  struct Device {
    std::string name;
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    // An input that hears the room, not the monitor of an output (isPulseInputSource).
    bool isInput = false;
  };

  // Starts the loop thread; connects only when first asked. Throws std::runtime_error when the
  // loop cannot be made.
  explicit PulseConnection(Options options);
  // Every stream made on this connection must be gone before it.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects unless connected. Throws PulseError noSoundServer.
  void ensureConnected();
  // The server's default source, which may be the monitor of an output (see Device::isInput);
  // nothing when it has none. Throws PulseError.
  std::optional<Device> defaultSource();
  // The monitor source of the server's default sink (what is played); nothing when there is no
  // default sink. Throws PulseError.
  std::optional<Device> defaultSinkMonitor();
  // How many streams play sound into the sink whose monitor source is `monitorSource`: not
  // paused (corked), not muted, and heard (a sample that is not zero) within `listenMs` of their
  // own output, so that a quiet call or a muted video counts as nothing played; nothing when no
  // sink has that monitor. Throws PulseError.
  std::optional<uint32_t> streamsPlayingInto(const std::string& monitorSource, int listenMs = 400);

  int timeoutMs() const noexcept { return options_.timeoutMs; }
  // How many times, since this object was made, a server it was connected to said that a
  // source appeared, changed or went, or that the server's defaults changed (every connection
  // listens for that as soon as it is made). Any thread, the loop thread included.
  uint64_t deviceNews() const noexcept { return deviceNews_.load(); }
  // Counts one piece of news; for the loop thread's subscription callback.
  void noteDeviceNews() noexcept { deviceNews_.fetch_add(1); }

  // Holds the loop lock: no callback runs while it is held. Never from the loop thread.
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // The current context; needs the Lock. Null before the first connection.
  pa_context* contextLocked() const noexcept { return context_; }
  // Waits with the Lock held (released while waiting) until `done` holds, the context fails
  // or `timeoutMs` passes; returns done(). Callbacks that change what `done` reads must call
  // signalLocked().
  bool waitLocked(const std::function<bool()>& done, int timeoutMs);
  // Wakes waitLocked; for callbacks on the loop thread.
  void signalLocked();

 private:
  void connectLocked();
  void dropContextLocked();
  // Waits for `operation` (consumed) to finish; false when it did not complete.
  bool completeLocked(pa_operation* operation);
  std::string defaultNameLocked(bool sink);
  // Whether the playback stream `sinkInput` carries a sample that is not zero within
  // `listenMs`, read from `monitorSource` alone; false when it cannot be listened to.
  bool heardLocked(uint32_t sinkInput, const std::string& monitorSource, int listenMs);

  const Options options_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // guarded by the loop lock
  std::atomic<uint64_t> deviceNews_{0};
};

}  // namespace orlume
