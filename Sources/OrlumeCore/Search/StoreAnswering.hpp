// The question answering over the user's store that every asker builds the same way (the
// "ask" command, the assistant server and the app's ask mode), so that one question retrieves
// the same context wherever it is asked: words and, with an engine and stored vectors, meaning;
// the summaries of the question's window; the knowledge graph; the outbound redactor; and the
// cloud model (when there is one) under a 45-second limit.
#pragma once

#include <chrono>
#include <memory>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

inline constexpr std::chrono::seconds storeAnswerTimeout{45};

// `engine` and `client` may be absent: retrieval then goes by words, answers are put together
// locally.
RAGService storeAnsweringService(const std::shared_ptr<DatabaseReadOnlyPool>& reader,
                                 std::shared_ptr<const EmbeddingEngine> engine,
                                 std::shared_ptr<const LLMClient> client, RAGService::Log log);

// The production embedding engine, loaded at its first use; a lexicon that cannot be loaded
// leaves retrieval to words.
std::shared_ptr<const EmbeddingEngine> storeEmbeddingEngineOnFirstUse();

}  // namespace orlume
