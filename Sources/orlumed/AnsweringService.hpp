// The question answering that "ask" and the assistant server share: retrieval over the user's
// store (by words and, with an engine and stored vectors, by meaning; the summaries of the
// question's window; the knowledge graph), the outbound redactor, and the cloud model (when
// there is one) under a 45-second limit.
#pragma once

#include <chrono>
#include <memory>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Search/StoreAnswering.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// `engine` and `client` may be absent: retrieval then goes by words, answers are put together
// locally.
RAGService answeringService(const std::shared_ptr<DatabaseReadOnlyPool>& reader,
                            std::shared_ptr<const EmbeddingEngine> engine, std::shared_ptr<const LLMClient> client,
                            RAGService::Log log);

// The context's embedding engine, made at its first use (never, when no search needs it); a
// model that cannot be loaded then leaves retrieval to words, silently. Null when the context
// has no engine.
std::shared_ptr<const EmbeddingEngine> embeddingEngineOnFirstUse(const CommandContext& context);

}  // namespace orlume::daemon
