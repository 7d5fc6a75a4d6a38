#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace orlume::ffmpeg {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof(text)) < 0) return "error " + std::to_string(code);
  return text;
}

int check(VideoCodecError::Code code, std::string_view what, int rc) {
  if (rc < 0) throw VideoCodecError(code, std::string(what) + ": " + errorText(rc));
  return rc;
}

void quietLibraryLogs() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace orlume::ffmpeg
