// The seam through which model files come over the network: one HTTP(S) GET into a partial
// file, resumed from where an earlier attempt stopped. The product's is libcurl
// (makeModelDownloader()); tests also give stand-ins. Implementations are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace orlume {

// A failed transfer; what() is the reason a user can act on (no URL credentials in it).
class ModelDownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ModelDownloader {
 public:
  ModelDownloader() = default;
  virtual ~ModelDownloader() = default;
  ModelDownloader(const ModelDownloader&) = delete;
  ModelDownloader& operator=(const ModelDownloader&) = delete;

  // Fetches `url` into `partFile`. When the file already holds bytes, asks for the rest with a
  // Range request and appends; a server that answers with the whole file instead makes it start
  // over. `progress` gets the fraction of `expectedBytes` on disk, from the transfer's own
  // thread. Returns when the server has sent everything; throws ModelDownloadError on an HTTP
  // error status, a transfer cut short (what arrived stays in `partFile` for the next attempt)
  // or a stop request.
  virtual void fetch(const std::string& url, const std::filesystem::path& partFile, int64_t expectedBytes,
                     const std::function<void(double fraction)>& progress, std::stop_token stop) = 0;
};

// libcurl: http and https only, redirects followed (at most 5), stalled transfers (under
// 1 byte/s for 60 s) given up.
std::unique_ptr<ModelDownloader> makeModelDownloader();

}  // namespace orlume
