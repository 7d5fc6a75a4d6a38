// Tells when what the Secret Service holds may have changed, so that a question asked of it
// every second (is a model key stored?) is asked again only then: an item made, changed or
// deleted in any collection, a collection made, changed or deleted, or the service itself come,
// gone or replaced on the session bus. Each such signal counts one change; the same question
// asked while the count stands still has the same answer.
//
// The signals are received on a thread of the watch's own, so the count moves whatever loop the
// program runs. Where the watch cannot hear (no session bus, or the bus closed), `hears()` is
// false and every question must be asked again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace orlume {

class SecretServiceWatch {
 public:
  // A watch on this process's session bus; one that does not hear when no bus is reachable.
  SecretServiceWatch();
  ~SecretServiceWatch();
  SecretServiceWatch(const SecretServiceWatch&) = delete;
  SecretServiceWatch& operator=(const SecretServiceWatch&) = delete;

  // Whether the signals reach the watch now; any thread.
  bool hears() const noexcept;
  // Changes heard so far; any thread.
  uint64_t changes() const noexcept { return changes_.load(); }

 private:

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  unsigned subscriptions_[3] = {0, 0, 0};
  std::atomic<uint64_t> changes_{0};
  std::thread listener_;
};

}  // namespace orlume
