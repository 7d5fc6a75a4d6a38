// Raw libpulse for the microphone check. Convention: never throws and never waits past its time
// limit; a sound server that cannot be reached (it is never spawned) counts as no source.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

struct pa_context;
struct pa_mainloop;

namespace orlume::pulse_default_source {

// Asks one sound server, again and again, whether it has a default source that is a real
// input, not the monitor of an output (a monitor records what is played, not the microphone):
// isPulseInputSource, the judgement by which the microphone source records or not.
// The connection is kept between questions: setting one up maps and clears a shared memory
// pool, which cost more than the question when the readiness state asked it every 2 s. A
// connection that fails or a question that runs out of time is dropped, and the next question
// connects anew. No answer is kept. Thread-safe; questions are asked one at a time.
class InputSourceCheck {
 public:
  // `server` names the server ("unix:/run/user/1000/pulse/native"); nothing means the user's
  // own. Connects at the first question.
  InputSourceCheck(std::optional<std::string> server, int timeoutMs);
  ~InputSourceCheck();
  InputSourceCheck(const InputSourceCheck&) = delete;
  InputSourceCheck& operator=(const InputSourceCheck&) = delete;

  // What the server said: it has an input source, it answers with none (no microphone, or
  // only the monitor of an output), or it could not be reached in time.
  enum class Answer { input, noInput, unreachable };
  Answer ask();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { input, noInput, failed };
  // Asks over the kept connection, connecting first when there is none; gives up at
  // `deadline`. Needs mu_.
  Outcome askLocked(Clock::time_point deadline);
  void disconnectLocked();

  const std::optional<std::string> server_;
  const int timeoutMs_;
  std::mutex mu_;
  pa_mainloop* loop_ = nullptr;    // guarded by mu_
  pa_context* context_ = nullptr;  // guarded by mu_
};

}  // namespace orlume::pulse_default_source
