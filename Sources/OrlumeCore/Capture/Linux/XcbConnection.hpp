// One connection to an X server through XCB, with its first screen, interned atoms and the
// extensions the capture layer uses, probed once when the connection opens.
// Thread-safety: XCB itself is thread-safe; the atom cache is guarded, so one connection may be
// shared, but callers that issue multi-step exchanges serialise them themselves.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

// Owns a reply or an error that XCB allocated with malloc.
struct XcbFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class XcbConnection {
 public:
  struct Extensions {
    bool randrMonitors = false;  // RandR 1.5: monitors, outputs, EDID properties
    bool sharedMemory = false;   // MIT-SHM image reads
    bool screenSaver = false;    // idle time
  };

  // Connects to `displayName` ("" = $DISPLAY). Throws X11Error(displayUnavailable) when there
  // is no such server or it refuses us (the desktop's form of a missing recording permission).
  static std::unique_ptr<XcbConnection> open(const std::string& displayName = "");
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  xcb_connection_t* raw() const noexcept { return connection_; }
  xcb_window_t root() const noexcept { return root_; }
  uint16_t rootWidth() const noexcept { return rootWidth_; }
  uint16_t rootHeight() const noexcept { return rootHeight_; }
  xcb_visualid_t rootVisual() const noexcept { return rootVisual_; }
  uint8_t rootDepth() const noexcept { return rootDepth_; }
  const Extensions& extensions() const noexcept { return extensions_; }
  // True once the connection broke (server gone); such a connection never recovers.
  bool hasFailed() const noexcept { return xcb_connection_has_error(connection_) != 0; }

  // The atom of `name`, interned once and cached. Throws X11Error(requestFailed).
  xcb_atom_t atom(std::string_view name);
  // The text of an atom (a monitor's or output's name); "" when the server does not know it.
  std::string atomName(xcb_atom_t atom);

  // A whole property as raw bytes with its type and format; nothing when it is absent or the
  // window is gone. Reads at most `maxBytes`.
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;  // 8, 16 or 32
    std::vector<uint8_t> bytes;
  };
  std::optional<Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                                   uint32_t maxBytes = 1 << 16);

  // Throws X11Error(displayUnavailable) when the connection broke, else X11Error(requestFailed)
  // naming `what` when `error` is set (and frees it).
  void check(xcb_generic_error_t* error, std::string_view what) const;

 private:
  explicit XcbConnection(xcb_connection_t* connection);

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  uint16_t rootWidth_ = 0;
  uint16_t rootHeight_ = 0;
  xcb_visualid_t rootVisual_ = 0;
  uint8_t rootDepth_ = 0;
  Extensions extensions_;
  std::mutex mu_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;  // guarded by mu_
};

}  // namespace orlume
