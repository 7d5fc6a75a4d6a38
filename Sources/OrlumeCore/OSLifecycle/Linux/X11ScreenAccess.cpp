#include "OrlumeCore/OSLifecycle/Linux/X11ScreenAccess.hpp"

#include <xcb/xcb.h>

#include <cstdlib>

namespace orlume::x11_screen_access {

bool canReadRootWindow(const std::optional<std::string>& display) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display ? display->c_str() : nullptr, &screenNumber);
  if (connection == nullptr) return false;
  bool readable = false;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) {
      const xcb_get_image_cookie_t cookie = xcb_get_image(
          connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1, ~0u);
      xcb_generic_error_t* error = nullptr;
      xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
      readable = reply != nullptr && error == nullptr;
      std::free(reply);
      std::free(error);
    }
  }
  xcb_disconnect(connection);
  return readable;
}

}  // namespace orlume::x11_screen_access
