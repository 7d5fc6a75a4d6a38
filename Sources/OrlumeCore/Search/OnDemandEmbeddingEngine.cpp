#include "OrlumeCore/Search/OnDemandEmbeddingEngine.hpp"

#include "OrlumeCore/Search/EmbeddingError.hpp"

namespace orlume {

OnDemandEmbeddingEngine::OnDemandEmbeddingEngine(Factory make) : make_(std::move(make)) {}

const EmbeddingEngine* OnDemandEmbeddingEngine::loaded() const {
  std::call_once(once_, [this] {
    try {
      engine_ = make_ ? make_() : nullptr;
      if (!engine_) throw EmbeddingError::modelUnavailable("no engine was made");
    } catch (...) {
      failure_ = std::current_exception();
    }
    make_ = nullptr;  // whatever the factory holds is no longer needed
  });
  return engine_.get();
}

const EmbeddingEngine& OnDemandEmbeddingEngine::engine() const {
  if (const EmbeddingEngine* engine = loaded()) return *engine;
  std::rethrow_exception(failure_);
}

bool OnDemandEmbeddingEngine::available() const {
  const EmbeddingEngine* engine = loaded();
  return engine != nullptr && engine->available();
}

std::string OnDemandEmbeddingEngine::name() const { return engine().name(); }

int OnDemandEmbeddingEngine::dimensions() const { return engine().dimensions(); }

std::vector<float> OnDemandEmbeddingEngine::embed(std::string_view text) const { return engine().embed(text); }

}  // namespace orlume
