// libcurl behind ModelDownloader. Every curl call is checked here and turned into a
// ModelDownloadError with the reason; nothing else of libcurl leaks out of this file.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "OrlumeCore/Common/ShownURL.hpp"
#include "OrlumeCore/Speech/ModelDownloader.hpp"

namespace orlume {

namespace {

namespace fs = std::filesystem;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  fs::path partFile;
  int64_t resumeFrom = 0;  // bytes already on disk when asked for the rest
  int64_t expectedBytes = 0;
  const std::function<void(double)>* progress = nullptr;
  std::stop_token stop;
  std::FILE* out = nullptr;
  long status = 0;  // the final response's status, once its body starts
  bool refused = false;  // an error status: its body is not written
  bool writeFailed = false;
  int64_t written = 0;

  ~Transfer() {
    if (out) std::fclose(out);
  }

  // Opens the file on the first body bytes, when the status of the answer is known: 206
  // appends, 200 starts over, anything else is not the model.
  bool begin() {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206 && resumeFrom > 0) {
      out = std::fopen(partFile.c_str(), "ab");
    } else if (status == 200) {
      resumeFrom = 0;
      out = std::fopen(partFile.c_str(), "wb");
    } else {
      refused = true;
      return false;
    }
    if (!out) writeFailed = true;
    return out != nullptr;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    if (!t.out && !t.begin()) return 0;
    const size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, t.out) != bytes) {
      t.writeFailed = true;
      return 0;
    }
    t.written += static_cast<int64_t>(bytes);
    return bytes;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(self);
    if (t.stop.stop_requested()) return 1;
    if (t.out && t.expectedBytes > 0 && *t.progress) {
      const double fraction = static_cast<double>(t.resumeFrom + t.written) / static_cast<double>(t.expectedBytes);
      (*t.progress)(fraction > 1.0 ? 1.0 : fraction);
    }
    return 0;
  }
};

class CurlModelDownloader final : public ModelDownloader {
 public:
  void fetch(const std::string& url, const fs::path& partFile, int64_t expectedBytes,
             const std::function<void(double)>& progress, std::stop_token stop) override {
    initialiseCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw ModelDownloadError("the download could not be set up");

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.partFile = partFile;
    transfer.expectedBytes = expectedBytes;
    transfer.progress = &progress;
    transfer.stop = stop;
    std::error_code error;
    const auto onDisk = fs::file_size(partFile, error);
    transfer.resumeFrom = error ? 0 : static_cast<int64_t>(onDisk);
    const std::string range = std::to_string(transfer.resumeFrom) + "-";
    if (progress) progress(static_cast<double>(transfer.resumeFrom) / static_cast<double>(expectedBytes));

    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "orlumed");
    if (transfer.resumeFrom > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(c);
    long status = transfer.status;
    if (status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.out) {
      const bool flushed = std::fflush(transfer.out) == 0;
      std::fclose(transfer.out);
      transfer.out = nullptr;
      if (!flushed) transfer.writeFailed = true;
    }

    if (stop.stop_requested()) throw ModelDownloadError("stopped");
    if (transfer.writeFailed) throw ModelDownloadError("cannot write " + partFile.string());
    if (status == 416) {
      // The server cannot continue this file (it changed, or the part is damaged): start over next time.
      fs::remove(partFile, error);
      throw ModelDownloadError("HTTP 416 from " + shownURL(url) + ": the download cannot resume; the partial file was discarded");
    }
    if (transfer.refused || (result == CURLE_OK && status >= 400)) {
      throw ModelDownloadError("HTTP " + std::to_string(status) + " from " + shownURL(url));
    }
    if (result == CURLE_OK && status != 200 && status != 206) {
      throw ModelDownloadError("unexpected HTTP " + std::to_string(status) + " from " + shownURL(url));
    }
    if (result != CURLE_OK) {
      const std::string reason = message[0] ? std::string(message) : std::string(curl_easy_strerror(result));
      // Offline, a name that does not resolve or a host that never answers: say so plainly,
      // since that is what the user can act on.
      const bool unreachable = result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY ||
                               result == CURLE_COULDNT_CONNECT ||
                               (result == CURLE_OPERATION_TIMEDOUT && transfer.status == 0 && transfer.written == 0);
      throw ModelDownloadError(std::string(unreachable ? "host unreachable: " : "") + "transfer from " + shownURL(url) +
                               " failed: " + reason);
    }
    if (progress) {
      const double fraction = static_cast<double>(transfer.resumeFrom + transfer.written) / static_cast<double>(expectedBytes);
      progress(fraction > 1.0 ? 1.0 : fraction);
    }
  }
};

}  // namespace

std::unique_ptr<ModelDownloader> makeModelDownloader() { return std::make_unique<CurlModelDownloader>(); }

}  // namespace orlume
