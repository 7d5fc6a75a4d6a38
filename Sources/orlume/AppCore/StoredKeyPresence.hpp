// Whether a model key is stored, as setup and Settings show it (asked every second while one of
// them is open). A question to the Secret Service is a round trip over the session bus; its
// answer can change only when the service says something changed (heard by a SecretServiceWatch)
// or when the app itself stored or removed the key. Between those the answer last found is the
// answer, so the service is asked again only after one of them, or every time where the watch
// cannot hear. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orlume::app {

class StoredKeyPresence {
 public:
  struct Heard {
    std::function<bool()> hears;        // whether changes are heard now
    std::function<uint64_t()> changes;  // changes heard so far
  };

  // `lookUp` asks the service; `heard` tells of its changes (empty: none are heard).
  StoredKeyPresence(std::function<bool()> lookUp, Heard heard);

  // Whether a key is stored now.
  bool read();
  // The app stored or removed the key itself: the next read asks.
  void forget();

 private:
  struct Known {
    uint64_t changes;
    uint64_t forgets;
    bool present;
  };

  std::function<bool()> lookUp_;
  Heard heard_;
  std::mutex mutex_;
  uint64_t forgets_ = 0;
  std::optional<Known> known_;
};

}  // namespace orlume::app
