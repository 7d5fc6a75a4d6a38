#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/X11Error.hpp"
#include "OrlumeCore/Capture/Linux/X11ImageReader.hpp"
#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

namespace orlume {

GrabError GrabError::displayNotFound(uint32_t cgDisplayID) {
  return GrabError(Code::displayNotFound, cgDisplayID, "no SCDisplay for CGDirectDisplayID " + std::to_string(cgDisplayID));
}

GrabError GrabError::screenRecordingDenied() {
  return GrabError(Code::screenRecordingDenied, 0, "Screen Recording not granted — skipping capture (no prompt; #177)");
}

ScreenCaptureFrameGrabber::ScreenCaptureFrameGrabber() : ScreenCaptureFrameGrabber(Options{}) {}

ScreenCaptureFrameGrabber::ScreenCaptureFrameGrabber(Options options) : options_(std::move(options)) {}

ScreenCaptureFrameGrabber::~ScreenCaptureFrameGrabber() {
  reader_.reset();  // detaches the shared segment while the connection still exists
  connection_.reset();
}

bool ScreenCaptureFrameGrabber::connectionUsable() {
  if (connection_ && connection_->hasFailed()) {
    reader_.reset();
    connection_.reset();
  }
  try {
    if (!connection_) {
      connection_ = XcbConnection::open(options_.displayName);
      if (options_.log) {
        const auto& extensions = connection_->extensions();
        options_.log(std::string("capture: X11 RandR 1.5 monitors ") + (extensions.randrMonitors ? "available" : "missing — one display for the whole screen"));
        options_.log(std::string("capture: X11 MIT-SHM ") + (extensions.sharedMemory ? "available" : "missing — plain image reads"));
      }
    }
    // Reading the root's geometry is the cheapest proof that the screen is ours to read.
    xcb_connection_t* c = connection_->raw();
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root()), nullptr));
    if (!geometry) throw X11Error(X11Error::Code::displayUnavailable, "the X root window cannot be read");
    return true;
  } catch (const X11Error& error) {
    reader_.reset();
    connection_.reset();
    return false;
  }
}

FramePixels ScreenCaptureFrameGrabber::grab(uint32_t cgDisplayID) {
  if (options_.screenRecordingGranted && !options_.screenRecordingGranted()) throw GrabError::screenRecordingDenied();
  std::lock_guard lock(mu_);
  if (!connectionUsable()) throw GrabError::screenRecordingDenied();

  const auto monitors = listMonitors(*connection_);
  const X11Monitor* chosen = nullptr;
  if (cgDisplayID != ContextProvider::mainDisplayID) {
    for (const auto& monitor : monitors) {
      if (monitor.displayId == cgDisplayID) chosen = &monitor;
    }
  }
  if (chosen == nullptr) chosen = mainMonitor(monitors);
  if (chosen == nullptr) throw GrabError::displayNotFound(cgDisplayID);

  if (!reader_) reader_ = std::make_unique<X11ImageReader>(*connection_);
  const bool sharedBefore = reader_->usesSharedMemory();
  BgraImage image = reader_->read(chosen->x, chosen->y, chosen->widthPx, chosen->heightPx);
  if (sharedBefore != reader_->usesSharedMemory() && !loggedSharedMemory_ && options_.log) {
    options_.log("capture: X11 server refused our shared-memory segment — plain image reads from now on");
    loggedSharedMemory_ = true;
  }
  return FramePixels{PixelImage::make(image.width, image.height, image.bytesPerRow, std::move(image.bytes))};
}

}  // namespace orlume
