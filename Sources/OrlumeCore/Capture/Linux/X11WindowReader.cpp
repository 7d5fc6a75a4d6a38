#include "OrlumeCore/Capture/Linux/X11WindowReader.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "OrlumeCore/Capture/Linux/ProcessNames.hpp"

namespace orlume {

namespace {

std::vector<uint32_t> asCardinals(const XcbConnection::Property& property) {
  std::vector<uint32_t> values;
  if (property.format != 32) return values;
  values.resize(property.bytes.size() / 4);
  std::memcpy(values.data(), property.bytes.data(), values.size() * 4);
  return values;
}

std::string latin1ToUtf8(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Property text ends at the first NUL (ICCCM lists several strings separated by NULs).
std::optional<std::string> nonEmpty(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

X11WindowReader::X11WindowReader(XcbConnection& connection, std::filesystem::path procRoot)
    : connection_(connection), procRoot_(std::move(procRoot)) {}

std::optional<xcb_window_t> X11WindowReader::activeWindow() {
  const auto values = cardinals(connection_.root(), connection_.atom("_NET_ACTIVE_WINDOW"));
  if (values.empty() || values.front() == XCB_WINDOW_NONE) return std::nullopt;
  return values.front();
}

std::vector<uint32_t> X11WindowReader::cardinals(xcb_window_t window, xcb_atom_t name) {
  const auto property = connection_.property(window, name);
  if (!property) return {};
  return asCardinals(*property);
}

std::optional<std::string> X11WindowReader::textProperty(xcb_window_t window, std::string_view name) {
  const auto property = connection_.property(window, connection_.atom(name));
  if (!property || property->format != 8) return std::nullopt;
  if (property->type == XCB_ATOM_STRING) return nonEmpty(latin1ToUtf8(property->bytes));
  return nonEmpty(std::string(property->bytes.begin(), property->bytes.end()));
}

X11WindowInfo X11WindowReader::describe(xcb_window_t window) {
  X11WindowInfo info;
  info.window = window;

  // WM_CLASS is "instance\0class\0" (the last NUL is sometimes missing).
  if (const auto property = connection_.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING); property) {
    const std::string both(property->bytes.begin(), property->bytes.end());
    if (const auto nul = both.find('\0'); nul != std::string::npos) {
      info.wmInstance = nonEmpty(both.substr(0, nul));
      const std::string rest = both.substr(nul + 1);
      info.wmClass = nonEmpty(rest.substr(0, rest.find('\0')));
    } else {
      info.wmInstance = nonEmpty(both);
    }
  }

  const std::optional<std::string> gtkId = textProperty(window, "_GTK_APPLICATION_ID");
  std::optional<std::string> desktopFile = textProperty(window, "_KDE_NET_WM_DESKTOP_FILE");
  if (desktopFile && desktopFile->ends_with(".desktop")) desktopFile->resize(desktopFile->size() - 8);
  info.appId = gtkId ? gtkId : desktopFile;
  // Else the class names the application.
  if (!info.appId) info.appId = info.wmClass;
  const auto name = [&info](const std::optional<std::string>& given) {
    if (given && std::find(info.names.begin(), info.names.end(), *given) == info.names.end()) info.names.push_back(*given);
  };
  for (const auto& given : {gtkId, desktopFile, info.wmInstance, info.wmClass}) name(given);

  info.title = textProperty(window, "_NET_WM_NAME");
  if (!info.title) info.title = textProperty(window, "WM_NAME");

  if (const auto pids = cardinals(window, connection_.atom("_NET_WM_PID")); !pids.empty() && pids.front() > 0 &&
                                                                              pids.front() <= INT32_MAX) {
    info.pid = static_cast<int32_t>(pids.front());
    const std::vector<std::string> process = processNames(procRoot_, *info.pid);
    // The command name comes first where it could be read; a process without one gives none here.
    std::ifstream comm(procRoot_ / std::to_string(*info.pid) / "comm");
    std::string command;
    if (comm && std::getline(comm, command)) info.processName = nonEmpty(command);
    for (const std::string& processName : process) name(processName);
  }

  xcb_connection_t* c = connection_.raw();
  const auto geometryCookie = xcb_get_geometry(c, window);
  const auto placeCookie = xcb_translate_coordinates(c, window, connection_.root(), 0, 0);
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c, placeCookie, nullptr));
  if (geometry && place) {
    info.x = place->dst_x;
    info.y = place->dst_y;
    info.widthPx = geometry->width;
    info.heightPx = geometry->height;
  }
  if (connection_.hasFailed()) connection_.check(nullptr, "describing a window");
  return info;
}

bool X11WindowReader::isApplicationWindow(xcb_window_t window) {
  xcb_connection_t* c = connection_.raw();
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  for (const uint32_t state : cardinals(window, connection_.atom("_NET_WM_STATE"))) {
    if (state == connection_.atom("_NET_WM_STATE_HIDDEN")) return false;
  }
  const auto types = cardinals(window, connection_.atom("_NET_WM_WINDOW_TYPE"));
  if (types.empty()) return true;  // no type: a normal window (EWMH)
  // The first type the window names that we know decides (EWMH lists them by preference).
  for (const uint32_t type : types) {
    if (type == connection_.atom("_NET_WM_WINDOW_TYPE_NORMAL") || type == connection_.atom("_NET_WM_WINDOW_TYPE_DIALOG")) {
      return true;
    }
    if (type == connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP") || type == connection_.atom("_NET_WM_WINDOW_TYPE_DOCK") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_TOOLBAR") || type == connection_.atom("_NET_WM_WINDOW_TYPE_MENU") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_UTILITY") || type == connection_.atom("_NET_WM_WINDOW_TYPE_SPLASH") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU") || type == connection_.atom("_NET_WM_WINDOW_TYPE_TOOLTIP") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION") || type == connection_.atom("_NET_WM_WINDOW_TYPE_COMBO") ||
        type == connection_.atom("_NET_WM_WINDOW_TYPE_DND")) {
      return false;
    }
  }
  return true;
}

std::vector<xcb_window_t> X11WindowReader::applicationWindowsFrontToBack() {
  auto stacking = cardinals(connection_.root(), connection_.atom("_NET_CLIENT_LIST_STACKING"));  // bottom first
  std::vector<xcb_window_t> windows;
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    if (isApplicationWindow(*it)) windows.push_back(*it);
  }
  if (connection_.hasFailed()) connection_.check(nullptr, "listing windows");
  return windows;
}

}  // namespace orlume
