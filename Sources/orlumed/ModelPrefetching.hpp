// The seam between the readiness publisher and the on-device models: which models are in
// place in the models folder, and a download of the missing ones that reports its progress and
// outcome per model. The product's is systemModelPrefetch(); tests give stand-ins.
// Implementations are thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

class ModelPrefetching {
 public:
  // Both may be called from any thread, in any order.
  struct Observer {
    std::function<void(ModelAsset asset, double fraction)> progress;
    std::function<void(ModelAsset asset, ModelAssetState state, std::optional<std::string> failure)> outcome;
  };

  ModelPrefetching() = default;
  virtual ~ModelPrefetching() = default;
  ModelPrefetching(const ModelPrefetching&) = delete;
  ModelPrefetching& operator=(const ModelPrefetching&) = delete;

  // One status per asset in allModelAssets() order. Reads only; never throws.
  virtual std::vector<Readiness::ModelStatus> modelStatuses(const std::filesystem::path& modelDir) const = 0;
  // Downloads the missing models into `modelDir`, reporting through `observe`; returns when done,
  // failed or stopped. Never throws.
  virtual void prefetch(const std::filesystem::path& modelDir, const Log& log, const Observer& observe,
                        std::stop_token stop) = 0;
};

// The speech model `speechModelId` (one of knownSpeechModels()) fetched with libcurl from
// ORLUME_MODEL_BASE_URL or the public model repository; the models not built in this version
// read as unknown. Throws std::invalid_argument for an unknown model id.
std::shared_ptr<ModelPrefetching> systemModelPrefetch(std::string_view speechModelId = defaultSpeechModelId);
// The same for a model given whole (speechModelInUse()).
std::shared_ptr<ModelPrefetching> systemModelPrefetch(const SpeechModel& speechModel);

}  // namespace orlume::daemon
