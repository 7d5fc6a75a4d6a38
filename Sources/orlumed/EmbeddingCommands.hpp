// "embed-demo" and "embed-selftest": the text embeddings tried by hand. The demo prepares a
// database's vector tables for the engine, embeds every row still lacking a vector by running
// the embedding jobs inline and, given a query, compares keyword, semantic and hybrid search.
// The self-test needs no database: it embeds three phrases and checks that the two related ones
// lie closer together than the unrelated one. Handlers follow the dispatcher's contract
// (CommandLine.hpp).
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Makes the engine both commands use; may throw. The product's is the English WordNet engine.
using EmbeddingEngineFactory = std::function<std::shared_ptr<const EmbeddingEngine>()>;

// Arguments: <dbpath> [query…]. The database opens as the writer, without a key.
int embedDemo(const CommandArguments& arguments, CommandContext& context);
int embedDemoWith(const CommandArguments& arguments, CommandContext& context, const EmbeddingEngineFactory& makeEngine);

// Ignores its arguments. Status 1 when the engine cannot be made or the related phrases are
// not closer than the unrelated ones.
int embedSelftest(const CommandArguments& arguments, CommandContext& context);
int embedSelftestWith(CommandContext& context, const EmbeddingEngineFactory& makeEngine);

}  // namespace orlume::daemon
