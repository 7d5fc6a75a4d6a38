#include "Support/X11TestWindow.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Support/TextScreenRenderer.hpp"

namespace orlume::testing {

X11TestWindow::X11TestWindow(Options options) {
  connection_ = xcb_connect(options.display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot open X display " + options.display);
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  root_ = screen->root;

  pixmap_ = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, screen->root_depth, pixmap_, root_, options.width, options.height);
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap_, 0, nullptr);
  const auto halfW = static_cast<uint16_t>(options.width / 2);
  const auto halfH = static_cast<uint16_t>(options.height / 2);
  const xcb_rectangle_t quadrants[4] = {
      {0, 0, halfW, halfH},
      {static_cast<int16_t>(halfW), 0, static_cast<uint16_t>(options.width - halfW), halfH},
      {0, static_cast<int16_t>(halfH), halfW, static_cast<uint16_t>(options.height - halfH)},
      {static_cast<int16_t>(halfW), static_cast<int16_t>(halfH), static_cast<uint16_t>(options.width - halfW),
       static_cast<uint16_t>(options.height - halfH)}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t colour = quadrantColours[static_cast<size_t>(i)];
    xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
    xcb_poly_fill_rectangle(connection_, pixmap_, gc, 1, &quadrants[i]);
  }
  xcb_free_gc(connection_, gc);
  if (!options.textLines.empty()) {
    drawText(options, screen->root_depth);
  } else if (options.picture) {
    drawImage(*options.picture, screen->root_depth);
  }

  window_ = xcb_generate_id(connection_);
  const uint32_t values[] = {pixmap_, options.overrideRedirect ? 1u : 0u};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, options.x, options.y, options.width,
                    options.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  std::string wmClass = options.instance;
  wmClass.push_back('\0');
  wmClass += options.className;
  wmClass.push_back('\0');
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.data());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      static_cast<uint32_t>(options.title.size()), options.title.data());
  const uint32_t pid = options.pid != 0 ? options.pid : static_cast<uint32_t>(::getpid());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  if (!options.desktopFile.empty()) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_KDE_NET_WM_DESKTOP_FILE"),
                        atom("UTF8_STRING"), 8, static_cast<uint32_t>(options.desktopFile.size()),
                        options.desktopFile.data());
  }
  if (!options.applicationId.empty()) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"),
                        8, static_cast<uint32_t>(options.applicationId.size()), options.applicationId.data());
  }
  // Ask the manager to keep the requested place (a user-chosen position).
  uint32_t hints[18] = {};
  hints[0] = 1 | 2;  // USPosition | USSize
  hints[1] = static_cast<uint32_t>(options.x);
  hints[2] = static_cast<uint32_t>(options.y);
  hints[3] = options.width;
  hints[4] = options.height;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                      32, 18, hints);
  xcb_map_window(connection_, window_);
  xcb_flush(connection_);
}

X11TestWindow::~X11TestWindow() {
  if (window_ != XCB_WINDOW_NONE) xcb_destroy_window(connection_, window_);
  if (pixmap_ != XCB_PIXMAP_NONE) xcb_free_pixmap(connection_, pixmap_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

void X11TestWindow::drawText(const Options& options, uint8_t depth) {
  TextScreenLayout layout;
  layout.width = options.width;
  layout.height = options.height;
  layout.fontPixels = options.fontPixels;
  layout.left = options.fontPixels;
  layout.firstBaseline = options.fontPixels * 2;
  layout.lineSpacing = options.fontPixels * 1.6;
  const RenderedScreen rendered = renderTextScreen(options.textLines, layout);
  drawImage(*rendered.image, depth);
}

void X11TestWindow::drawImage(const PixelImage& image, uint8_t depth) {
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap_, 0, nullptr);
  // In bands of rows, so that no request outgrows the server's request size.
  const int64_t rowsPerBand = 32;
  for (int64_t top = 0; top < image.height(); top += rowsPerBand) {
    const int64_t rows = std::min(rowsPerBand, image.height() - top);
    std::vector<uint8_t> band(static_cast<size_t>(rows * image.width() * 4));
    for (int64_t y = 0; y < rows; ++y) {
      std::memcpy(band.data() + y * image.width() * 4, image.pixel(0, top + y), static_cast<size_t>(image.width() * 4));
    }
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, static_cast<uint16_t>(image.width()),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, depth,
                  static_cast<uint32_t>(band.size()), band.data());
  }
  xcb_free_gc(connection_, gc);
}

xcb_atom_t X11TestWindow::atom(const char* name) const {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return result;
}

bool X11TestWindow::isViewable() const {
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr);
  const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  if (!viewable) {
    // A manager that was still starting may have dropped the first map request: ask again.
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  return viewable;
}

void X11TestWindow::activate() const {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window_;
  event.type = atom("_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // source: a pager, which managers always obey
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

void X11TestWindow::moveTo(int16_t x, int16_t y) const {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window_;
  event.type = atom("_NET_MOVERESIZE_WINDOW");
  // Gravity static (10): the coordinates are the client area's, not the frame's. x and y given,
  // source a pager.
  event.data.data32[0] = 10u | (1u << 8) | (1u << 9) | (2u << 12);
  event.data.data32[1] = static_cast<uint32_t>(x);
  event.data.data32[2] = static_cast<uint32_t>(y);
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

}  // namespace orlume::testing
