#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"

#include <xcb/randr.h>

namespace orlume {

namespace {

// An EDID base block is 128 bytes; extension blocks add nothing to the identity.
constexpr uint32_t edidLongs = 128 / 4;

std::optional<EdidIdentity> outputEdid(XcbConnection& connection, xcb_randr_output_t output, xcb_atom_t edidAtom) {
  xcb_connection_t* c = connection.raw();
  XcbReply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
      c, xcb_randr_get_output_property(c, output, edidAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, edidLongs, 0, 0), nullptr));
  if (!reply || reply->format != 8) return std::nullopt;
  const auto* data = xcb_randr_get_output_property_data(reply.get());
  const int length = xcb_randr_get_output_property_data_length(reply.get());
  if (length <= 0) return std::nullopt;
  return parseEdid(std::span<const uint8_t>(data, static_cast<size_t>(length)));
}

std::vector<X11Monitor> wholeRoot(XcbConnection& connection) {
  X11Monitor monitor;
  monitor.displayId = connection.root();
  monitor.name = "root";
  monitor.widthPx = connection.rootWidth();
  monitor.heightPx = connection.rootHeight();
  monitor.isPrimary = true;
  return {monitor};
}

}  // namespace

std::vector<X11Monitor> listMonitors(XcbConnection& connection) {
  std::vector<X11Monitor> monitors;
  if (!connection.extensions().randrMonitors) {
    monitors = wholeRoot(connection);
  } else {
    xcb_connection_t* c = connection.raw();
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), &error));
    connection.check(error, "listing RandR monitors");
    if (!reply) connection.check(nullptr, "listing RandR monitors");
    const xcb_atom_t edidAtom = connection.atom("EDID");
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* info = it.data;
      if (info->width == 0 || info->height == 0) continue;
      X11Monitor monitor;
      monitor.displayId = info->name;
      monitor.name = connection.atomName(info->name);
      monitor.x = info->x;
      monitor.y = info->y;
      monitor.widthPx = info->width;
      monitor.heightPx = info->height;
      monitor.isPrimary = info->primary != 0;
      const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
      const int outputCount = xcb_randr_monitor_info_outputs_length(info);
      for (int i = 0; i < outputCount && !monitor.edid; ++i) monitor.edid = outputEdid(connection, outputs[i], edidAtom);
      monitors.push_back(std::move(monitor));
    }
    if (monitors.empty()) monitors = wholeRoot(connection);
  }
  std::vector<MonitorIdentity> identities;
  identities.reserve(monitors.size());
  for (const auto& monitor : monitors) {
    identities.push_back({monitor.name, monitor.x, monitor.y, monitor.widthPx, monitor.heightPx, monitor.edid});
  }
  const auto fingerprints = displayFingerprints(identities);
  for (size_t i = 0; i < monitors.size(); ++i) monitors[i].fingerprint = fingerprints[i];
  return monitors;
}

const X11Monitor* mainMonitor(const std::vector<X11Monitor>& monitors) {
  for (const auto& monitor : monitors) {
    if (monitor.isPrimary) return &monitor;
  }
  return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace orlume
