#include "OrlumeCore/OSLifecycle/Linux/X11ScreenAccess.hpp"

#include <xcb/xcb.h>

#include <cstdlib>

namespace orlume::x11_screen_access {

namespace {

// One pixel of the root window of screen `screenNumber` over an open connection.
bool readOnePixel(xcb_connection_t* connection, int screenNumber) {
  if (xcb_connection_has_error(connection) != 0) return false;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) return false;
  const xcb_get_image_cookie_t cookie =
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1, ~0u);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
  const bool readable = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  return readable;
}

}  // namespace

bool canReadRootWindow(const std::optional<std::string>& display) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display ? display->c_str() : nullptr, &screenNumber);
  if (connection == nullptr) return false;
  const bool readable = readOnePixel(connection, screenNumber);
  xcb_disconnect(connection);
  return readable;
}

RootWindowCheck::~RootWindowCheck() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool RootWindowCheck::canRead() {
  std::lock_guard lock(mu_);
  if (connection_ == nullptr) {
    connection_ = xcb_connect(display_ ? display_->c_str() : nullptr, &screenNumber_);
    if (connection_ == nullptr) return false;
  }
  const bool readable = readOnePixel(connection_, screenNumber_);
  // Events no one selected still come (keyboard mapping changes go to every client): dropped
  // here, so that the kept connection's queue does not grow.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  return readable;
}

}  // namespace orlume::x11_screen_access
