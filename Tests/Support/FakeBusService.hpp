// A system service that a test plays on a private D-Bus bus (logind, the screensaver, the
// user's systemd), with sd-bus: objects and names are added first, then requests are served on
// a thread of the object's own until it goes. The serving thread and the test take turns
// through locked(), so handlers never see half a change. Throws std::runtime_error when the
// bus cannot be reached or a name cannot be owned.
#pragma once

#include <systemd/sd-bus.h>

#include <mutex>
#include <string>
#include <thread>

namespace orlume::testing {

class FakeBusService {
 public:
  explicit FakeBusService(const std::string& address);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  // Before serve(): an object at `path` answering `interface` through `vtable` (handlers get
  // `userdata`), and a well-known name to answer under.
  void addObject(const char* path, const char* interface, const sd_bus_vtable* vtable, void* userdata);
  // Before serve(): `interface` answered for every object below `prefix` (objects made on the
  // fly, such as a portal's requests); handlers read the object's path from the message.
  void addObjectsBelow(const char* prefix, const char* interface, const sd_bus_vtable* vtable, void* userdata);
  void own(const char* name);
  // Starts answering requests.
  void serve();

  // Runs `change` with the serving thread held off; it may emit signals on the bus it gets,
  // which are sent before locked() returns.
  template <class Change>
  void locked(Change&& change) {
    std::lock_guard lock(mu_);
    change(bus_);
    sd_bus_flush(bus_);
  }

 private:
  std::mutex mu_;  // guards bus_ between the serving thread and the test
  sd_bus* bus_ = nullptr;
  std::jthread thread_;
};

}  // namespace orlume::testing
