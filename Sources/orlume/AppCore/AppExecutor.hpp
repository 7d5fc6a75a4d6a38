// Where the app's models run their work: reads, decoding and extraction go to a background
// pool, and their results come back to the main (GUI) thread, where every model's state lives.
// The Qt layer supplies the real one; tests drive a manual one step by step. Implementations
// are callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orlume::app {

class AppExecutor {
 public:
  AppExecutor() = default;
  virtual ~AppExecutor() = default;
  AppExecutor(const AppExecutor&) = delete;
  AppExecutor& operator=(const AppExecutor&) = delete;

  // Runs `work` on a background thread, soon. Work must not touch main-thread state; it hands
  // its result over with onMain.
  virtual void inBackground(std::function<void()> work) = 0;
  // Runs `work` on the main thread after everything already queued there.
  virtual void onMain(std::function<void()> work) = 0;
  // Runs `work` on the main thread once `delayMs` milliseconds have passed.
  virtual void onMainAfter(int64_t delayMs, std::function<void()> work) = 0;
};

// Observers of a model's published state: the views register a callback and are told after
// every change, on the main thread. Main thread only.
class ChangeObservers {
 public:
  using Token = uint64_t;

  Token add(std::function<void()> observer) {
    observers_.push_back({++last_, std::move(observer)});
    return last_;
  }
  void remove(Token token) {
    std::erase_if(observers_, [token](const Entry& entry) { return entry.token == token; });
  }
  void notify() const {
    // A copy, so an observer may remove itself or add another while being told.
    const std::vector<Entry> current = observers_;
    for (const Entry& entry : current) entry.observer();
  }

 private:
  struct Entry {
    Token token;
    std::function<void()> observer;
  };
  std::vector<Entry> observers_;
  Token last_ = 0;
};

// A flag that work handed to the executor checks before touching its model: the model clears
// it when it goes away, so a late result lands nowhere. Main thread only.
class Liveness {
 public:
  Liveness() : alive_(std::make_shared<bool>(true)) {}
  ~Liveness() { *alive_ = false; }
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  std::weak_ptr<bool> watch() const { return alive_; }
  static bool isAlive(const std::weak_ptr<bool>& watched) {
    const std::shared_ptr<bool> alive = watched.lock();
    return alive && *alive;
  }

 private:
  std::shared_ptr<bool> alive_;
};

}  // namespace orlume::app
