// Which on-device models are in the models folder, and the download of the missing ones ahead
// of first use: a disk-space check first, then one asset after another, with progress (thinned
// to steps of 0.01 for the observer, one log line per tenth) and one outcome per asset. The
// speech model is fetched into "<file>.part" (resumed on the next run), checked against its
// published size and SHA-1, and only then renamed into place, so a model file that exists is
// always whole. The diarizer needs no files and is always present. The embedding model is not
// built in this version: it reads as unknown, never present, and its "download" fails with
// that reason.
// Thread-safe: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Speech/ModelDownloader.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"

namespace orlume {

class ModelPrefetch {
 public:
  using Log = std::function<void(std::string_view)>;
  // Both may be called from any thread; a missing function is not called.
  struct Observer {
    std::function<void(ModelAsset asset, double fraction)> progress;
    std::function<void(ModelAsset asset, ModelAssetState state, std::optional<std::string> failure)> outcome;
  };
  struct Services {
    std::shared_ptr<ModelDownloader> downloader;
    // Bytes an unprivileged user may still write on the volume of a folder; nothing when unknown.
    std::function<std::optional<int64_t>(const std::filesystem::path&)> freeBytes;
    // Where model files are fetched from, without a trailing "/"; may throw (a malformed
    // setting), which fails the download with that text.
    std::function<std::string()> baseURL;
    // Whether the lexicon the text embeddings are made from is installed; it comes with the
    // system's packages, never from a download. Absent: not installed.
    std::function<bool()> embeddingDataPresent;
  };

  // Disk headroom kept beyond the sizes of the missing models.
  static constexpr int64_t headroomBytes = 200'000'000;

  ModelPrefetch(SpeechModel speechModel, Services services);

  // libcurl, statvfs(3) and the base URL from ORLUME_MODEL_BASE_URL (the default when unset),
  // read at each download.
  static Services systemServices();

  // One status per asset in allModelAssets() order. Reads only; never throws.
  std::vector<Readiness::ModelStatus> modelStatuses(const std::filesystem::path& modelDir) const;
  ModelAssetState state(ModelAsset asset, const std::filesystem::path& modelDir) const;
  // Relative to the models folder; empty for the assets not built here.
  std::vector<std::string> expectedRelativePaths(ModelAsset asset) const;

  // Downloads whatever is not present. Never throws: every problem ends in a log line and an
  // outcome. A stop request ends the running download as a failure (its partial file stays).
  void prefetch(const std::filesystem::path& modelDir, const Log& log, const Observer& observe,
                std::stop_token stop = {}) const;

  // The speech model's download alone (resumed, checked, renamed into place), for a recogniser
  // that finds its model missing. Throws ModelDownloadError (or std::invalid_argument for a
  // malformed ORLUME_MODEL_BASE_URL) when the model is not in place afterwards.
  void fetchSpeechModel(const std::filesystem::path& modelDir, const Log& log = {}, std::stop_token stop = {}) const;

  const SpeechModel& speechModel() const { return speechModel_; }

 private:
  void download(ModelAsset asset, const std::filesystem::path& modelDir, const Log& log, const Observer& observe,
                std::stop_token stop) const;
  void downloadSpeechModel(const std::filesystem::path& modelDir, const Log& log, const Observer& observe,
                           std::stop_token stop) const;

  SpeechModel speechModel_;
  Services services_;
};

// The state as the prefetch log writes it: "present", "missing" or "unknown(\"<reason>\")".
std::string describe(const ModelAssetState& state);

// Lower-case hex SHA-1 of a file's contents; throws ModelDownloadError when it cannot be read
// or `stop` is requested.
std::string sha1OfFile(const std::filesystem::path& file, std::stop_token stop = {});

}  // namespace orlume
