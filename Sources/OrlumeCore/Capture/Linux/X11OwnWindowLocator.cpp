#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/X11Error.hpp"
#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {

namespace {

// Window managers nest a client at most a few windows deep inside its frame.
constexpr int frameDepth = 3;

std::optional<std::string> part(const std::string& both, size_t from) {
  if (from >= both.size()) return std::nullopt;
  const size_t nul = both.find('\0', from);
  std::string text = both.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

X11OwnWindowLocator::X11OwnWindowLocator() : X11OwnWindowLocator(Options{}) {}

X11OwnWindowLocator::X11OwnWindowLocator(Options options) : options_(std::move(options)) {}

X11OwnWindowLocator::~X11OwnWindowLocator() = default;

bool X11OwnWindowLocator::holdsOwnClient(xcb_window_t window, int depth) {
  XcbConnection& x = *connection_;
  xcb_connection_t* c = x.raw();
  const auto classCookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  const auto pidCookie = xcb_get_property(c, 0, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
  XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, classCookie, nullptr));
  XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pidCookie, nullptr));

  const bool hasClass = wmClass && wmClass->format == 8 && xcb_get_property_value_length(wmClass.get()) > 0;
  const bool hasPid = pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4;
  if (hasClass) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
    const std::string both(data, static_cast<size_t>(xcb_get_property_value_length(wmClass.get())));
    const auto instance = part(both, 0);
    const size_t nul = both.find('\0');
    const auto windowClass = nul == std::string::npos ? std::nullopt : part(both, nul + 1);
    if (PrivacyGate::isOwnAppWindow(instance, windowClass)) return true;
  }
  if (hasPid) {
    const uint32_t process = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
    std::ifstream comm(options_.procRoot / std::to_string(process) / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == PrivacyGate::ownAppWindowClass) return true;
  }
  // A client decides for itself; only a frame without a client's properties is looked into, so
  // a panel embedding the app's tray icon is not taken for the app.
  if (hasClass || hasPid || depth <= 0) return false;

  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!tree) return false;  // gone meanwhile
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    if (holdsOwnClient(children[i], depth - 1)) return true;
  }
  return false;
}

std::vector<ScreenRect> X11OwnWindowLocator::ownWindowsOn(uint32_t cgDisplayID) {
  std::lock_guard lock(mu_);
  if (connection_ && connection_->hasFailed()) connection_.reset();
  if (!connection_) connection_ = XcbConnection::open(options_.displayName);
  XcbConnection& x = *connection_;
  xcb_connection_t* c = x.raw();

  // The monitor the frame grabber reads for this display number.
  const auto monitors = listMonitors(x);
  const X11Monitor* shown = nullptr;
  if (cgDisplayID != ContextProvider::mainDisplayID) {
    for (const auto& monitor : monitors) {
      if (monitor.displayId == cgDisplayID) shown = &monitor;
    }
  }
  if (shown == nullptr) shown = mainMonitor(monitors);
  if (shown == nullptr) return {};

  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
  if (!tree) {
    connection_->check(nullptr, "listing the windows");
    throw X11Error(X11Error::Code::requestFailed, "the window tree cannot be read");
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());

  // Every top-level's state and place in one exchange.
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  attributeCookies.reserve(static_cast<size_t>(count));
  geometryCookies.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    attributeCookies.push_back(xcb_get_window_attributes(c, children[i]));
    geometryCookies.push_back(xcb_get_geometry(c, children[i]));
  }
  std::vector<ScreenRect> rects;
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributeCookies[static_cast<size_t>(i)], nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookies[static_cast<size_t>(i)], nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;  // draws nothing
    if (!holdsOwnClient(children[i], frameDepth)) continue;
    // The outer edge, border included, relative to the monitor's top-left pixel.
    const int64_t border = geometry->border_width;
    rects.push_back({geometry->x - shown->x, geometry->y - shown->y, geometry->width + 2 * border,
                     geometry->height + 2 * border});
  }
  if (connection_->hasFailed()) connection_->check(nullptr, "listing the windows");
  return rects;
}

}  // namespace orlume
