#include "OrlumeCore/Capture/Linux/WaylandOutputWatch.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace orlume {

namespace {

// wl_output 4 adds the name event; older compositors announce outputs without names.
constexpr uint32_t newestOutputVersion = 4;

}  // namespace

struct WaylandOutputWatch::Output {
  uint32_t global = 0;
  uint32_t version = 0;
  wl_output* proxy = nullptr;
  std::string name;
};

struct WaylandOutputListeners {
  static void geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
  static void mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
  static void done(void*, wl_output*) {}
  static void scale(void*, wl_output*, int32_t) {}
  static void name(void* data, wl_output*, const char* name) {
    static_cast<WaylandOutputWatch::Output*>(data)->name = name != nullptr ? name : "";
  }
  static void description(void*, wl_output*, const char*) {}

  static constexpr wl_output_listener output{geometry, mode, done, scale, name, description};

  static void global(void* data, wl_registry* registry, uint32_t global, const char* interface, uint32_t version) {
    auto* watch = static_cast<WaylandOutputWatch*>(data);
    if (std::strcmp(interface, wl_output_interface.name) != 0) return;
    auto output = std::make_unique<WaylandOutputWatch::Output>();
    output->global = global;
    output->version = std::min(version, newestOutputVersion);
    output->proxy =
        static_cast<wl_output*>(wl_registry_bind(registry, global, &wl_output_interface, output->version));
    if (output->proxy != nullptr) wl_output_add_listener(output->proxy, &WaylandOutputListeners::output, output.get());
    watch->outputs_.push_back(std::move(output));
    if (watch->started_) ++watch->changes_;
  }

  static void globalRemove(void* data, wl_registry*, uint32_t global) {
    auto* watch = static_cast<WaylandOutputWatch*>(data);
    auto& outputs = watch->outputs_;
    const auto found = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->global == global; });
    if (found == outputs.end()) return;  // another kind of global
    release(**found);
    outputs.erase(found);
    if (watch->started_) ++watch->changes_;
  }

  static constexpr wl_registry_listener registry{global, globalRemove};

  static void release(WaylandOutputWatch::Output& output) {
    if (output.proxy == nullptr) return;
    if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output.proxy);
    } else {
      wl_output_destroy(output.proxy);
    }
    output.proxy = nullptr;
  }
};

WaylandOutputWatch::WaylandOutputWatch(const std::optional<std::string>& display) {
  display_ = wl_display_connect(display ? display->c_str() : nullptr);
  if (display_ == nullptr) {
    throw WaylandOutputError("the Wayland display " + display.value_or("of this session") + " cannot be reached");
  }
  std::lock_guard lock(mu_);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &WaylandOutputListeners::registry, this);
  // The first trip brings the globals, the second what each bound output says of itself.
  if (registry_ == nullptr || wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    for (auto& output : outputs_) WaylandOutputListeners::release(*output);
    outputs_.clear();
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    throw WaylandOutputError("the Wayland display does not answer");
  }
  started_ = true;
}

WaylandOutputWatch::~WaylandOutputWatch() {
  std::lock_guard lock(mu_);
  for (auto& output : outputs_) WaylandOutputListeners::release(*output);
  outputs_.clear();
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandOutputWatch::takeInEvents() {
  if (broken_) return;
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) {
      broken_ = true;
      return;
    }
  }
  wl_display_flush(display_);  // a full socket is sent on the next call
  pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
  if (::poll(&ready, 1, 0) > 0) {
    if (wl_display_read_events(display_) < 0) {
      broken_ = true;
      return;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0) broken_ = true;
}

uint64_t WaylandOutputWatch::changes() {
  std::lock_guard lock(mu_);
  takeInEvents();
  return changes_;
}

std::vector<std::string> WaylandOutputWatch::outputs() {
  std::lock_guard lock(mu_);
  takeInEvents();
  std::vector<std::string> names;
  for (const auto& output : outputs_) names.push_back(output->name);
  return names;
}

bool WaylandOutputWatch::broken() {
  std::lock_guard lock(mu_);
  takeInEvents();
  return broken_;
}

}  // namespace orlume
