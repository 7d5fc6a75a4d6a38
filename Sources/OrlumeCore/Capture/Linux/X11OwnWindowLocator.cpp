#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ProcessNames.hpp"
#include "OrlumeCore/Capture/Linux/X11Error.hpp"
#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {

namespace {

// Window managers nest a client at most a few windows deep inside its frame.
constexpr int frameDepth = 3;

constexpr uint32_t fullyOpaque = 0xFFFFFFFF;

std::optional<std::string> part(const std::string& both, size_t from) {
  if (from >= both.size()) return std::nullopt;
  const size_t nul = both.find('\0', from);
  std::string text = both.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
  if (text.empty()) return std::nullopt;
  return text;
}

// The 32-bit values of a CARDINAL property; empty when it is absent or of another form.
std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

// A text property (STRING or UTF8_STRING) as it stands; absent when missing or empty.
std::optional<std::string> text(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8 || xcb_get_property_value_length(reply) <= 0) return std::nullopt;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  std::string value(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
  if (const size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
  if (value.empty()) return std::nullopt;
  return value;
}

// One mapped top-level window, in stacking order from the bottom.
struct TopLevel {
  xcb_window_t window = XCB_WINDOW_NONE;
  ScreenRect place;  // outer edge, border included, in root coordinates
  ScreenRect cover;  // what it hides of the windows below it; empty when see-through
  bool own = false;
};

}  // namespace

X11OwnWindowLocator::X11OwnWindowLocator() : X11OwnWindowLocator(Options{}) {}

X11OwnWindowLocator::X11OwnWindowLocator(Options options) : options_(std::move(options)) {}

X11OwnWindowLocator::~X11OwnWindowLocator() = default;

std::optional<bool> X11OwnWindowLocator::clientVerdict(const ClientProperties& client, bool countBlocked) const {
  const xcb_get_property_reply_t* wmClass = client.wmClass;
  const xcb_get_property_reply_t* pid = client.pid;
  const bool hasClass = wmClass && wmClass->format == 8 && xcb_get_property_value_length(wmClass) > 0;
  const bool hasPid = pid && pid->format == 32 && xcb_get_property_value_length(pid) >= 4;
  const std::optional<std::string> gtkId = text(client.gtkApplicationId);
  std::optional<std::string> desktopFile = text(client.desktopFile);
  if (desktopFile && desktopFile->ends_with(".desktop")) desktopFile->resize(desktopFile->size() - 8);
  std::optional<std::string> instance, windowClass;
  if (hasClass) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(wmClass));
    const std::string both(data, static_cast<size_t>(xcb_get_property_value_length(wmClass)));
    instance = part(both, 0);
    const size_t nul = both.find('\0');
    windowClass = nul == std::string::npos ? std::nullopt : part(both, nul + 1);
    if (PrivacyGate::isOwnAppWindow(instance, windowClass)) return true;
  }
  uint32_t process{};
  if (hasPid) std::memcpy(&process, xcb_get_property_value(pid), sizeof process);
  // A blocked application is known by every name a window gives it: the desktop-file id that
  // names it in front (the same one the blocklist is asked about there), either part of its
  // window class and every name of the process that draws it (a program started under its own
  // name whatever class its window claims), so that no form of its name lets a window through.
  if (countBlocked && !options_.blockedApplications.empty()) {
    const std::optional<std::string>* names[] = {&gtkId, &desktopFile, &instance, &windowClass};
    for (const std::optional<std::string>* name : names) {
      if (*name && options_.blockedApplications.contains(**name)) return true;
    }
    if (hasPid) {
      for (const std::string& name : processNames(options_.procRoot, process)) {
        if (options_.blockedApplications.contains(name)) return true;
      }
    }
  }
  if (hasPid) {
    std::ifstream comm(options_.procRoot / std::to_string(process) / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == PrivacyGate::ownAppWindowClass) return true;
  }
  // A client decides for itself; only a frame without a client's properties is looked into, so
  // a panel embedding the app's tray icon is not taken for the app.
  if (hasClass || hasPid || gtkId || desktopFile) return false;
  return std::nullopt;
}

void X11OwnWindowLocator::connectLocked() {
  if (connection_ && connection_->hasFailed()) {
    connection_.reset();
    shown_.reset();
  }
  if (connection_) return;
  auto connection = XcbConnection::open(options_.displayName);
  xcb_connection_t* c = connection->raw();
  // Every top-level shown, hidden, moved, resized or restacked is reported from now on; this
  // changes only this connection's own selection on the root.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  connection->check(xcb_request_check(c, xcb_change_window_attributes_checked(c, connection->root(), XCB_CW_EVENT_MASK, &mask)),
                    "following the windows");
  connection_ = std::move(connection);
  shown_.reset();
}

bool X11OwnWindowLocator::windowsChangedLocked() {
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->raw())) {
    switch (event->response_type & 0x7F) {
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
        changed = true;
        break;
      default:
        break;
    }
    std::free(event);
  }
  return changed;
}

std::vector<ScreenRect> X11OwnWindowLocator::listLocked() {
  XcbConnection& x = *connection_;
  xcb_connection_t* c = x.raw();
  const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
  const xcb_atom_t opacityAtom = x.atom("_NET_WM_WINDOW_OPACITY");
  const xcb_atom_t extentsAtom = x.atom("_GTK_FRAME_EXTENTS");
  const xcb_atom_t gtkIdAtom = x.atom("_GTK_APPLICATION_ID");
  const xcb_atom_t desktopFileAtom = x.atom("_KDE_NET_WM_DESKTOP_FILE");

  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
  if (!tree) {
    connection_->check(nullptr, "listing the windows");
    throw X11Error(X11Error::Code::requestFailed, "the window tree cannot be read");
  }
  ++listings_;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const auto count = static_cast<size_t>(xcb_query_tree_children_length(tree.get()));

  // Every top-level's state, place and client properties in one exchange.
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t wmClass, pid, opacity, extents, gtkId, desktopFile;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const xcb_window_t w = children[i];
    cookies.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                       xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                       xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(c, 0, w, opacityAtom, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(c, 0, w, extentsAtom, XCB_ATOM_CARDINAL, 0, 4),
                       xcb_get_property(c, 0, w, gtkIdAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                       xcb_get_property(c, 0, w, desktopFileAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256)});
  }
  std::vector<TopLevel> shown;
  struct Undecided {
    size_t topLevel;
    xcb_window_t window;
  };
  std::vector<Undecided> frames;
  for (size_t i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookies[i].geometry, nullptr));
    XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, cookies[i].wmClass, nullptr));
    XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookies[i].pid, nullptr));
    XcbReply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, cookies[i].opacity, nullptr));
    XcbReply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, cookies[i].extents, nullptr));
    XcbReply<xcb_get_property_reply_t> gtkId(xcb_get_property_reply(c, cookies[i].gtkId, nullptr));
    XcbReply<xcb_get_property_reply_t> desktopFile(xcb_get_property_reply(c, cookies[i].desktopFile, nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;  // draws nothing

    TopLevel top;
    top.window = children[i];
    const int64_t border = geometry->border_width;
    top.place = {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
    const std::vector<uint32_t> alpha = cardinals(opacity.get());
    if (alpha.empty() || alpha[0] == fullyOpaque) {
      top.cover = top.place;
      const std::vector<uint32_t> shadow = cardinals(extents.get());  // left, right, top, bottom
      if (shadow.size() == 4) {
        top.cover = {top.place.x + shadow[0], top.place.y + shadow[2],
                     top.place.width - int64_t{shadow[0]} - shadow[1], top.place.height - int64_t{shadow[2]} - shadow[3]};
      }
    }
    const std::optional<bool> verdict = clientVerdict({wmClass.get(), pid.get(), gtkId.get(), desktopFile.get()}, true);
    top.own = verdict.value_or(false);
    if (!verdict) frames.push_back({shown.size(), top.window});
    shown.push_back(top);
  }

  // The clients inside frames, one level of every frame at a time, so that the depth of the
  // nesting and not the number of windows decides the round trips.
  for (int depth = 0; depth < frameDepth && !frames.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    treeCookies.reserve(frames.size());
    for (const Undecided& frame : frames) treeCookies.push_back(xcb_query_tree(c, frame.window));
    std::vector<Undecided> inside;
    for (size_t i = 0; i < frames.size(); ++i) {
      XcbReply<xcb_query_tree_reply_t> subtree(xcb_query_tree_reply(c, treeCookies[i], nullptr));
      if (!subtree || shown[frames[i].topLevel].own) continue;  // gone meanwhile, or already known
      const xcb_window_t* windows = xcb_query_tree_children(subtree.get());
      const int n = xcb_query_tree_children_length(subtree.get());
      for (int k = 0; k < n; ++k) inside.push_back({frames[i].topLevel, windows[k]});
    }
    struct ClientCookies {
      xcb_get_property_cookie_t wmClass, pid, gtkId, desktopFile;
    };
    std::vector<ClientCookies> propertyCookies;
    propertyCookies.reserve(inside.size());
    for (const Undecided& window : inside) {
      propertyCookies.push_back({xcb_get_property(c, 0, window.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                                 xcb_get_property(c, 0, window.window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                 xcb_get_property(c, 0, window.window, gtkIdAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                 xcb_get_property(c, 0, window.window, desktopFileAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256)});
    }
    frames.clear();
    for (size_t i = 0; i < inside.size(); ++i) {
      XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, propertyCookies[i].wmClass, nullptr));
      XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, propertyCookies[i].pid, nullptr));
      XcbReply<xcb_get_property_reply_t> gtkId(xcb_get_property_reply(c, propertyCookies[i].gtkId, nullptr));
      XcbReply<xcb_get_property_reply_t> desktopFile(xcb_get_property_reply(c, propertyCookies[i].desktopFile, nullptr));
      const std::optional<bool> verdict =
          clientVerdict({wmClass.get(), pid.get(), gtkId.get(), desktopFile.get()}, true);
      if (verdict.value_or(false)) shown[inside[i].topLevel].own = true;
      if (!verdict) frames.push_back(inside[i]);
    }
  }
  if (connection_->hasFailed()) connection_->check(nullptr, "listing the windows");

  // Each window of the app less what other programs' windows above it hide.
  std::vector<ScreenRect> parts;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i].own) continue;
    std::vector<ScreenRect> above;
    for (size_t j = i + 1; j < shown.size(); ++j) {
      if (!shown[j].own) above.push_back(shown[j].cover);
    }
    for (const ScreenRect& rect : uncoveredParts(shown[i].place, above)) parts.push_back(rect);
  }
  return parts;
}

std::vector<ScreenRect> X11OwnWindowLocator::ownWindowsOn(uint32_t cgDisplayID) {
  std::lock_guard lock(mu_);
  connectLocked();

  // The monitor the frame grabber reads for this display number. Its reply also brings every
  // window event the server sent before it.
  const auto monitors = listMonitors(*connection_);
  const X11Monitor* monitor = nullptr;
  if (cgDisplayID != ContextProvider::mainDisplayID) {
    for (const auto& candidate : monitors) {
      if (candidate.displayId == cgDisplayID) monitor = &candidate;
    }
  }
  if (monitor == nullptr) monitor = mainMonitor(monitors);

  const auto now = std::chrono::steady_clock::now();
  if (windowsChangedLocked() || now - listedAt_ >= options_.maxListingAge) shown_.reset();
  if (!shown_) {
    shown_ = listLocked();
    listedAt_ = now;
  }
  if (monitor == nullptr) return {};
  std::vector<ScreenRect> rects;
  rects.reserve(shown_->size());
  for (const ScreenRect& rect : *shown_) rects.push_back({rect.x - monitor->x, rect.y - monitor->y, rect.width, rect.height});
  return rects;
}

bool X11OwnWindowLocator::unchangedSinceLastAnswer() {
  std::lock_guard lock(mu_);
  if (!connection_ || connection_->hasFailed() || !shown_) return false;
  xcb_connection_t* c = connection_->raw();
  // Any reply will do: the events sent before it come first.
  XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus || windowsChangedLocked()) {
    shown_.reset();
    return false;
  }
  return true;
}

std::optional<bool> X11OwnWindowLocator::verdictOfLocked(xcb_window_t window) {
  xcb_connection_t* c = connection_->raw();
  const xcb_atom_t pidAtom = connection_->atom("_NET_WM_PID");
  const auto classCookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  const auto pidCookie = xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
  XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, classCookie, nullptr));
  XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pidCookie, nullptr));
  // Only the app's own windows: a blocked application with the keyboard is skipped in front
  // anyway, and it must not hold a password field's skip the way the app's popup does.
  return clientVerdict({wmClass.get(), pid.get(), nullptr, nullptr}, false);
}

bool X11OwnWindowLocator::keyboardWithOwnWindow() {
  std::lock_guard lock(mu_);
  connectLocked();
  xcb_connection_t* c = connection_->raw();
  XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus) {
    connection_->check(nullptr, "reading the keyboard focus");
    throw X11Error(X11Error::Code::requestFailed, "the keyboard focus cannot be read");
  }
  // From the focused window up to the root: the first window that carries a client's
  // properties decides (a manager's frame carries none; the client inside it does).
  xcb_window_t window = focus->focus;
  while (window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != connection_->root()) {
    if (const std::optional<bool> verdict = verdictOfLocked(window)) {
      if (*verdict) return true;
      break;
    }
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) break;  // gone meanwhile
    window = tree->parent;
  }

  // A popup of the app: a shown top-level outside the manager's care.
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root()), nullptr));
  if (!tree) {
    connection_->check(nullptr, "listing the windows");
    throw X11Error(X11Error::Code::requestFailed, "the window tree cannot be read");
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
  std::vector<xcb_window_t> popups;
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
        attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
      popups.push_back(children[i]);
    }
  }
  for (const xcb_window_t popup : popups) {
    if (verdictOfLocked(popup).value_or(false)) return true;
  }
  if (connection_->hasFailed()) connection_->check(nullptr, "reading the keyboard focus");
  return false;
}

}  // namespace orlume
