#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>

#include <cstring>

#include "OrlumeCore/Capture/Linux/X11Error.hpp"

namespace orlume {

namespace {

std::string describeDisplay(const std::string& displayName) {
  if (!displayName.empty()) return displayName;
  const char* fromEnvironment = std::getenv("DISPLAY");
  return fromEnvironment && *fromEnvironment ? fromEnvironment : "(DISPLAY not set)";
}

const char* connectionFailure(int code) {
  switch (code) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
    case XCB_CONN_CLOSED_FDPASSING_FAILED: return "file-descriptor passing failed";
    default: return "the server cannot be reached or refused the connection";
  }
}

}  // namespace

std::unique_ptr<XcbConnection> XcbConnection::open(const std::string& displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  if (const int failure = xcb_connection_has_error(connection); failure != 0) {
    xcb_disconnect(connection);
    throw X11Error(X11Error::Code::displayUnavailable,
                   "cannot open X display " + describeDisplay(displayName) + ": " + connectionFailure(failure));
  }
  auto result = std::unique_ptr<XcbConnection>(new XcbConnection(connection));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    throw X11Error(X11Error::Code::displayUnavailable,
                   "X display " + describeDisplay(displayName) + " has no screen " + std::to_string(screenNumber));
  }
  result->root_ = screens.data->root;
  result->rootWidth_ = screens.data->width_in_pixels;
  result->rootHeight_ = screens.data->height_in_pixels;
  result->rootVisual_ = screens.data->root_visual;
  result->rootDepth_ = screens.data->root_depth;

  // All three version queries travel together; each answer is read once.
  const auto* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  const auto* shm = xcb_get_extension_data(connection, &xcb_shm_id);
  const auto* saver = xcb_get_extension_data(connection, &xcb_screensaver_id);
  std::optional<xcb_randr_query_version_cookie_t> randrCookie;
  std::optional<xcb_shm_query_version_cookie_t> shmCookie;
  std::optional<xcb_screensaver_query_version_cookie_t> saverCookie;
  if (randr && randr->present) randrCookie = xcb_randr_query_version(connection, 1, 5);
  if (shm && shm->present) shmCookie = xcb_shm_query_version(connection);
  if (saver && saver->present) saverCookie = xcb_screensaver_query_version(connection, 1, 1);
  if (randrCookie) {
    XcbReply<xcb_randr_query_version_reply_t> reply(xcb_randr_query_version_reply(connection, *randrCookie, nullptr));
    result->extensions_.randrMonitors =
        reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 5));
  }
  if (shmCookie) {
    XcbReply<xcb_shm_query_version_reply_t> reply(xcb_shm_query_version_reply(connection, *shmCookie, nullptr));
    result->extensions_.sharedMemory = reply != nullptr;
  }
  if (saverCookie) {
    XcbReply<xcb_screensaver_query_version_reply_t> reply(
        xcb_screensaver_query_version_reply(connection, *saverCookie, nullptr));
    result->extensions_.screenSaver = reply != nullptr;
  }
  if (result->hasFailed()) {
    throw X11Error(X11Error::Code::displayUnavailable,
                   "X display " + describeDisplay(displayName) + " closed the connection during set-up");
  }
  return result;
}

XcbConnection::XcbConnection(xcb_connection_t* connection) : connection_(connection) {}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

void XcbConnection::check(xcb_generic_error_t* error, std::string_view what) const {
  if (hasFailed()) {
    std::free(error);
    throw X11Error(X11Error::Code::displayUnavailable, "the X connection broke during " + std::string(what));
  }
  if (error == nullptr) return;
  const auto code = error->error_code;
  std::free(error);
  throw X11Error(X11Error::Code::requestFailed,
                 std::string(what) + " failed with X error " + std::to_string(static_cast<int>(code)));
}

xcb_atom_t XcbConnection::atom(std::string_view name) {
  {
    std::lock_guard lock(mu_);
    if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  }
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), &error));
  check(error, "interning atom " + std::string(name));
  if (!reply) check(nullptr, "interning atom " + std::string(name));  // throws when the connection broke
  if (!reply) throw X11Error(X11Error::Code::requestFailed, "interning atom " + std::string(name) + " got no answer");
  std::lock_guard lock(mu_);
  atoms_.emplace(std::string(name), reply->atom);
  return reply->atom;
}

std::string XcbConnection::atomName(xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  XcbReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<XcbConnection::Property> XcbConnection::property(xcb_window_t window, xcb_atom_t name,
                                                               xcb_atom_t type, uint32_t maxBytes) {
  xcb_generic_error_t* error = nullptr;
  const uint32_t longLength = (maxBytes + 3) / 4;
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, name, type, 0, longLength), &error));
  if (error != nullptr) {
    // A window that vanished between listing and reading is ordinary on a live desktop.
    std::free(error);
    if (hasFailed()) check(nullptr, "reading a window property");
    return std::nullopt;
  }
  if (!reply || reply->type == XCB_ATOM_NONE) {
    if (hasFailed()) check(nullptr, "reading a window property");
    return std::nullopt;
  }
  Property result;
  result.type = reply->type;
  result.format = reply->format;
  const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  if (length > 0) result.bytes.assign(data, data + length);
  return result;
}

}  // namespace orlume
