#include "OrlumeCore/Capture/Linux/X11IdleTime.hpp"

#include <xcb/screensaver.h>

#include "OrlumeCore/Capture/Linux/X11Error.hpp"

namespace orlume {

X11IdleTimeReader::X11IdleTimeReader(std::string displayName, Log log)
    : displayName_(std::move(displayName)), log_(std::move(log)) {}

double X11IdleTimeReader::idleSeconds() {
  std::lock_guard lock(mu_);
  std::string problem;
  try {
    if (connection_ && connection_->hasFailed()) connection_.reset();
    if (!connection_) connection_ = XcbConnection::open(displayName_);
    if (!connection_->extensions().screenSaver) {
      problem = "the X server has no screensaver extension";
    } else {
      xcb_connection_t* c = connection_->raw();
      xcb_generic_error_t* error = nullptr;
      XcbReply<xcb_screensaver_query_info_reply_t> reply(
          xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_->root()), &error));
      connection_->check(error, "reading the idle time");
      if (reply) {
        if (reportedUnavailable_ && log_) log_("capture: idle time readable again");
        reportedUnavailable_ = false;
        return static_cast<double>(reply->ms_since_user_input) / 1000.0;
      }
      problem = "the X server did not answer the idle-time query";
    }
  } catch (const X11Error& error) {
    problem = error.what();
    connection_.reset();
  }
  if (!reportedUnavailable_ && log_) log_("capture: ⚠️ idle time unavailable (" + problem + ") — counting the user as present");
  reportedUnavailable_ = true;
  return 0.0;
}

double systemIdleSeconds() {
  static X11IdleTimeReader reader;
  return reader.idleSeconds();
}

}  // namespace orlume
