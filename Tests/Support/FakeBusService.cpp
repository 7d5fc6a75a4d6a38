#include "Support/FakeBusService.hpp"

#include <stdexcept>

namespace orlume::testing {

FakeBusService::FakeBusService(const std::string& address) {
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0) {
    sd_bus_unref(bus_);
    throw std::runtime_error("cannot connect the fake service to " + address);
  }
}

FakeBusService::~FakeBusService() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  sd_bus_flush_close_unref(bus_);
}

void FakeBusService::addObject(const char* path, const char* interface, const sd_bus_vtable* vtable, void* userdata) {
  if (sd_bus_add_object_vtable(bus_, nullptr, path, interface, vtable, userdata) < 0) {
    throw std::runtime_error(std::string("cannot serve ") + interface + " at " + path);
  }
}

void FakeBusService::addObjectsBelow(const char* prefix, const char* interface, const sd_bus_vtable* vtable,
                                     void* userdata) {
  if (sd_bus_add_fallback_vtable(bus_, nullptr, prefix, interface, vtable, nullptr, userdata) < 0) {
    throw std::runtime_error(std::string("cannot serve ") + interface + " below " + prefix);
  }
}

void FakeBusService::own(const char* name) {
  if (sd_bus_request_name(bus_, name, 0) < 0) throw std::runtime_error(std::string("cannot own ") + name);
}

void FakeBusService::serve() {
  thread_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        std::lock_guard lock(mu_);
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
      }
      sd_bus_wait(bus_, 20'000);
    }
  });
}

}  // namespace orlume::testing
