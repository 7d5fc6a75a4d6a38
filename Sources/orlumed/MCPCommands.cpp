#include "orlumed/MCPCommands.hpp"

#include <chrono>
#include <iostream>

#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/KnowledgeGraphContext.hpp"
#include "OrlumeCore/Search/MCPDispatcher.hpp"
#include "OrlumeCore/Search/MCPStdioHost.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume::daemon {

namespace {

constexpr std::chrono::seconds kModelTimeout{45};

}  // namespace

int mcpCommand(const CommandArguments& arguments, CommandContext& context) {
  // Before the slow start (the keyring may prompt): the parent must still be the one that
  // started the server.
  std::function<bool()> parentGone = MCPStdioHost::parentWatch();
  const MCPStdioHost::Log log = [&context](std::string_view message) {
    context.err << ("[mcp] " + std::string(message) + "\n");
    context.err.flush();
  };

  std::optional<std::string> path;
  for (const std::string& argument : arguments) {
    if (!argument.starts_with("-")) {
      path = argument;
      break;
    }
  }
  // Loads the master key of an encrypted store and never makes one: a new key could not open
  // the database and would hide the lost one.
  const std::shared_ptr<DatabaseReadOnlyPool> reader =
      openUserDatabaseReader(userDatabaseURL(path, context), context);

  // No embedding engine is built into this program yet: the ask tool retrieves by keywords.
  const std::shared_ptr<const EmbeddingEngine> engine;

  const std::string model = context.environment("FIREWORKS_MODEL").value_or(FireworksLLMClient::defaultModel);
  std::shared_ptr<const RAGService> rag;
  try {
    const std::unique_ptr<APIKeySource> keys =
        context.makeModelKeySource ? context.makeModelKeySource() : std::make_unique<KeychainAPIKeySource>();
    auto client = std::make_shared<FireworksLLMClient>(model, keys->apiKey());
    RAGRetriever retriever(SearchService(reader, engine), reader,
                           std::make_shared<KnowledgeGraphContext>(std::make_shared<KnowledgeGraphStore>(reader)));
    rag = std::make_shared<RAGService>(std::move(retriever), std::move(client), OutboundRedactor(), kModelTimeout,
                                       [log](std::string_view line) { log("rag: " + std::string(line)); });
  } catch (const RAGError& error) {
    if (error.code() != RAGError::Code::missingKey) throw;
    log("no Fireworks key — 'ask' tool disabled; search_memory + list_summaries available");
  }

  const MCPDispatcher dispatcher(reader, rag, engine);
  log("orlume MCP server ready (read-only, stdio)");
  MCPStdioHost host(dispatcher, log,
                    {.idleLimitSeconds = MCPStdioHost::idleLimitFrom(context.environment("ORLUME_MCP_IDLE_SECONDS")),
                     .parentGone = std::move(parentGone)});
  host.run(std::cin, [&context](std::string_view reply) {
    const std::string line = std::string(reply) + "\n";
    context.out.write(line.data(), static_cast<std::streamsize>(line.size()));
    context.out.flush();
  });
  return exitSuccess;
}

}  // namespace orlume::daemon
