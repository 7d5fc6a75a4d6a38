// An embedding engine whose model is loaded at the first use that needs it rather than when the
// program starts: the model takes about a second to load, and a command or server that may never
// search by meaning (or must answer its first message at once) should not wait for it. The load
// happens once; a model that cannot be loaded is not retried, `available` then answers false and
// searches go on by keywords.
//
// Safe to share between threads: concurrent first uses wait for the one load.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"

namespace orlume {

class OnDemandEmbeddingEngine final : public EmbeddingEngine {
 public:
  // Makes the real engine; may throw when its model cannot be had.
  using Factory = std::function<std::shared_ptr<const EmbeddingEngine>()>;

  explicit OnDemandEmbeddingEngine(Factory make);

  // Loads the model when that has not been tried yet; false when it could not be loaded.
  bool available() const override;
  // These load the model too; when it could not be loaded they throw what the load threw (or
  // EmbeddingError::modelUnavailable when the factory made nothing).
  std::string name() const override;
  int dimensions() const override;
  std::vector<float> embed(std::string_view text) const override;

 private:
  // The loaded engine, or nullptr with `failure_` set.
  const EmbeddingEngine* loaded() const;
  const EmbeddingEngine& engine() const;

  mutable Factory make_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<const EmbeddingEngine> engine_;
  mutable std::exception_ptr failure_;
};

}  // namespace orlume
